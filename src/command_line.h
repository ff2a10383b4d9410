// The command line: the options before the variable name, the name, how they
// are found and when they are refused.
#ifndef QUORVANTA_COMMAND_LINE_H_
#define QUORVANTA_COMMAND_LINE_H_

#include <stddef.h>
#include <stdint.h>

#include "moment.h"
#include "option_table.h"
#include "platform_types.h"
#include "stamp.h"

// Bytes of the argument kept as the name; the rest is dropped without a word.
// A character is kept whole or not at all (see arguments_from_vector and
// encode_name), so the name may be a few bytes shorter.
constexpr size_t kMaxNameLength = 40;

// The first kMaxNameLength bytes of the first argument that is not an option,
// not NUL-terminated.
struct VariableName {
  size_t length;
  char text[kMaxNameLength];
};

// Why nothing is written. The first six are the name's, or, with in_pattern,
// the /F: pattern's; the others the options'.
enum class RefusalReason {
  kNone,
  kOperator,        // character: a byte the command processor acts on
  kControl,         // character: a control byte
  kSwitch,          // character: '/', which SET reads as its own switch
  kDelimiter,       // character: ',', ';' or '=', which SET skips
  kOnlyBlanks,      // nothing but blanks: SET would list variables
  kNotInCodePage,   // character: a code point missing from code_page
  kUnknownOption,   // shown: the option as given, up to any ':'
  kNoPattern,       // /F without ':'
  kEmptyPattern,    // /F: and nothing after it
  kTakesNoValue,    // option: given with ':'
  kGivenTwice,      // option
  kTwoShapes,       // option after earlier, each giving the value's shape
  kPrintWithParts,  // /PRINT and /PARTS, in either order
  kPrintWithName,   // shown: the name after /PRINT
  kNoName,          // option: the last one, with no name after it
  kNoToken,         // shown: letters of tokens that form none
  kMonthAfterHour,  // shown: mm right after hh, or one character after
  kValueTooLong,    // the pattern's value passes kMaxValueLength bytes
  kUnclosedQuote,   // a quote in the /F: pattern opens text that never ends
  kNoMoment,        // shown: /AT:'s text, which is no moment
  kNoOffset,        // shown: /ADD:'s text, which is no offset
  kEmptyPath,       // /FILE: and nothing after it
  kTwoMoments,      // option after earlier, each giving the moment
  kOptionAfterName, // shown: the option, which follows the name
  kPartsWithEquals, // /PARTS, and the name holds '='
  kOutOfRange,      // the moment lies outside the years 1601 to 9999
  kFileUnreadable,  // shown: the path; code: why its time cannot be read
};

// Bytes of an argument that a refusal shows.
constexpr size_t kMaxShownLength = 40;

struct Refusal {
  RefusalReason reason;
  uint32_t character;  // The byte or code point at fault.
  uint32_t code_page;  // kNotInCodePage: the batch file's code page.
  int32_t code;        // kFileUnreadable: the IoResult of the file's time.
  bool in_pattern;     // The fault is in the /F: pattern, not in the name.
  OptionId option;
  OptionId earlier;
  size_t shown_length;
  char shown[kMaxShownLength];  // Control bytes shown as '?'.
};

// Where the run's moment comes from.
enum class MomentSource : uint8_t {
  kClock,  // the clock, read once
  kGiven,  // /AT:
  kFile,   // /FILE:, whose path is Request::file
};

// What the run writes, from the options.
struct Request {
  ValueFormat value;
  bool parts;  // The eight lines of the value's parts after its own line.
  bool print;  // The value on standard output, and no file.
  MomentSource source;
  GivenMoment given;    // kGiven
  MomentOffset offset;  // All zero without /ADD:.
  FilePath file;        // kFile
  // kFile: the path as a refusal shows it, in the batch file's code page.
  size_t shown_path_length;
  char shown_path[kMaxShownLength];
};

// Arguments read: the options before the name, and the name. Five options
// at most can go together (a moment, /ADD:, a shape, /UTC and /PARTS), so
// the sixth is always a fault and no argument after it is read. After the
// name, an argument is only looked at for being an option.
constexpr int kMaxArguments = 6;

struct Arguments {
  // Arguments after the program's name, all of them. Empty ones never
  // count: 0 exactly when there is none.
  int count;
  // The first argument that is not an option: "/" and a word of letters,
  // alone or followed by ':' and a value.
  VariableName name;
  // The first fault of the options, an option after the name, or where the
  // name or the pattern could not be brought into the batch file's code
  // page; reason kNone otherwise. The name itself is checked by check_name.
  Refusal refusal;
  Request request;
};

// An option's argument in the batch file's code page: the word and ':' and
// as much of the value as can make a value of kMaxValueLength bytes, and a
// byte more. A pattern's quotes make no byte of the value: up to three bytes
// of pattern ('x') stand for one of the value.
constexpr size_t kMaxOptionLength = 6 + 3 * kMaxValueLength + 1;

struct OptionText {
  size_t length;
  // Where the system hands over bytes, the argument itself; else storage.
  const char* text;
  bool cut;          // The argument goes on after text.
  uint32_t lacking;  // After text: a code point missing from the code page.
  char storage[kMaxOptionLength];
};

// Returns whether the argument of length units, or up to a NUL, is an
// option: '/' and a word of letters, alone or followed by ':' and its value.
// Any other argument,
// "/?" or "/A MYV=7" among them, is the name.
template <typename Unit>
bool is_option(const Unit* text, size_t length) {
  const auto is_letter = [](Unit unit) {
    return static_cast<unsigned>((unit | 0x20) - 'a') < 26;
  };
  if (length < 2 || text[0] != '/' || !is_letter(text[1])) return false;
  size_t at = 2;
  while (at < length && is_letter(text[at])) ++at;
  return at == length || text[at] == ':' || text[at] == 0;
}

// Returns the bytes of the character at text, before end: 1 for ASCII, 1 or
// more for others, as the batch file's code page has them.
using CharacterLength = size_t (*)(const unsigned char* text,
                                   const unsigned char* end);

// Returns whether the argument of length units starts as /FILE: does, in
// any case: the option whose path the system reads whole.
template <typename Unit>
bool is_file_option(const Unit* text, size_t length) {
  const char* word = kOptions[static_cast<size_t>(OptionId::kFile)].name;
  for (size_t i = 0; i < length; ++i) {
    if ((text[i] | 0x20) != (word[i] | 0x20)) return false;
    if (word[i] == ':') return true;
  }
  return false;
}

// Reads count options, in order, into *request; name is the argument after
// them, or nullptr. character_length steps over the bytes of a character of
// a pattern. /FILE:'s path is left for the caller to store in request->file.
// Returns true, or false with the first fault in *refusal (code_page left 0).
bool read_options(const OptionText* options, int count,
                  const VariableName* name, CharacterLength character_length,
                  Request* request, Refusal* refusal);

// Stores in *refusal the option after the name, text[0, length), with
// reason kOptionAfterName.
void refuse_option_after_name(const char* text, size_t length,
                              Refusal* refusal);

// Returns the refusal of request's /FILE:, whose time could not be read
// for the reason result.
Refusal file_refusal(const Request& request, IoResult result);

// Returns the arguments of an argument vector as the system hands it over:
// the options and the name are the first non-empty elements after argv[0],
// their bytes kept as given. Where the name's first kMaxNameLength bytes end
// inside a UTF-8 sequence of an argument that is valid UTF-8 up to the end of
// that sequence, the partial sequence is left out.
// Defined in argument_vector.cpp, which only the builds for a system that
// hands over a vector, and the tests, hold.
Arguments arguments_from_vector(int argc, const char* const* argv);

// Returns whether the name asks for the usage text: "/?" or "--help" after
// any blanks, and nothing else.
bool asks_for_usage(const VariableName& name);

// Returns whether the name asks for the program's version: "--version" after
// any blanks, and nothing else.
bool asks_for_version(const VariableName& name);

// UTF-16 code units of an argument kept by split_command_line: every
// character gives the batch file at least one byte, so no unit after these
// can reach the first kMaxNameLength bytes of a name or the first
// kMaxOptionLength of an option.
constexpr size_t kMaxWideNameLength = kMaxOptionLength;

// The start of an argument, not NUL-terminated.
struct WideName {
  size_t length;
  bool cut;  // The argument goes on after text.
  char16_t text[kMaxWideNameLength];
};

// UTF-16 code units of the longest path Windows takes, its NUL included.
constexpr size_t kMaxPathUnits = 32768;

struct WideArguments {
  int count;  // As in Arguments.
  int kept;   // Arguments held in arguments: count, at most kMaxArguments.
  WideName arguments[kMaxArguments];
  // The first argument after the name that is an option, for the refusal;
  // after_name.length 0 when there is none.
  WideName after_name;
  // The path of the first /FILE: among the arguments kept, whole and
  // NUL-terminated; path_length 0 when there is none.
  size_t path_length;
  char16_t path[kMaxPathUnits];
};

// Stores in *args the arguments of a UTF-16 command line handed over as one
// string. Separators are code units 1 to 32 outside double quotes. Before
// each token, separators and pairs of double quotes are skipped, repeatedly.
// A double quote opens a stretch that runs to the next one or to the end of
// the line; the quotes themselves are dropped and nothing escapes them. The
// first token is the program's own name; counting stops at the first empty
// token. The first argument that is not an option is the name: a later one
// that is an option is kept in after_name. (Large: keep *args static.)
void split_command_line(const char16_t* line, WideArguments* args);

// Room for the bytes of one character in any code page, the escape
// sequences of a stateful one included.
constexpr size_t kMaxCharacterBytes = 16;

// Stores the bytes of the UTF-16 character of units code units at character
// in out, at most kMaxCharacterBytes; returns their count, or 0 when the code
// page lacks the character.
using EncodeCharacter = size_t (*)(const char16_t* character, size_t units,
                                   char* out);

// Converts wide, character by character through encode, into *name: the
// whole characters that fit in kMaxNameLength bytes; the first one that does
// not fit and all after it are left out. A surrogate pair is one character; a
// lone surrogate is a character of its own. Returns reason kNotInCodePage
// with the first character that encode cannot convert before the name is
// full (code_page is left 0 for the caller), else reason kNone.
Refusal encode_name(const WideName& wide, EncodeCharacter encode,
                    VariableName* name);

// Returns the arguments of a UTF-16 command line split by
// split_command_line, read as arguments_from_vector reads bytes: the options
// and the name converted character by character through encode, the name as
// encode_name converts it; character_length steps over the bytes of a
// character of a pattern. A character that encode cannot convert refuses the
// option or the name that holds it (code_page left 0), except in /FILE:'s
// path, which is wide's own (request.file.wide) and shown with '?' for it.
Arguments arguments_from_wide(const WideArguments& wide, EncodeCharacter encode,
                              CharacterLength character_length);

// Converts wide[0, length), character by character through encode, into
// out: the whole characters that fit in capacity bytes. A character that
// encode cannot convert becomes '?'. Returns the bytes written.
size_t encode_text(const char16_t* wide, size_t length, EncodeCharacter encode,
                   char* out, size_t capacity);

// How a name is converted from UTF-16 to a code page so that no character
// turns into another one: a character the code page lacks must be found, not
// replaced by a look-alike (best fit) or the default character.
struct CodePageConversion {
  bool no_best_fit;       // Ask for no look-alikes.
  bool report_default;    // Ask whether the default character was used.
  bool reject_invalid;    // Ask to fail on what has no valid form.
  bool check_round_trip;  // Convert back and compare: nothing else is taken.
};

// Returns the conversion to code_page. UTF-8 and GB18030 take only the
// request to fail; ISO 2022, HZ, ISCII, UTF-7 and Symbol take no request at
// all, so the result is converted back instead; every other code page takes
// the request for no look-alikes and reports the default character.
CodePageConversion code_page_conversion(uint32_t code_page);

// Returns why the command processor, running "SET <name>=..." from the batch
// file, would do anything but set the variable name, or reason kNone:
// a byte of & | < > ^ % " or a control byte 1 to 31 or 127 anywhere; else a
// first byte other than a blank of / , ; or =, or nothing but blanks; with
// parts, an '=' anywhere, which would end each part's name early. A byte
// above 127 for which is_lead_byte is true starts a two-byte character, and
// the byte after it is not looked at on its own.
Refusal check_name(const VariableName& name, bool parts,
                   bool (*is_lead_byte)(unsigned char byte));

// Largest text that format_refusal writes.
constexpr size_t kMaxRefusalLength = 192;

// Writes the one-line message, ended by CR LF, that says why nothing is
// written; returns its length.
size_t format_refusal(const Refusal& refusal, char* out);

// Lines of the help text after the usage text: the options, then the tokens.
constexpr size_t kHelpLineCount = kOptionCount + kTokenCount;

// Longest line that format_help_line writes.
constexpr size_t kMaxHelpLineLength = 96;

// Writes line index of the help text, without its line end, from
// kOptions and kTokens; returns its length.
size_t format_help_line(size_t index, char* out);

#endif  // QUORVANTA_COMMAND_LINE_H_
