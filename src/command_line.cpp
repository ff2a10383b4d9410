// The command line: the options before the variable name, the name, how they
// are found and when they are refused.
#include "command_line.h"

#include "byte_text.h"

namespace {

// Returns the length of the well-formed UTF-8 sequence at the start of the
// NUL-terminated text, or 0 when it starts with none. Reads no byte after the
// first that does not fit, so never beyond the NUL.
size_t utf8_sequence_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  // The second byte's range rules out overlong forms, surrogates and code
  // points above U+10FFFF.
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The first kMaxNameLength bytes of the NUL-terminated argument, less a
// UTF-8 character that the cut would split.
VariableName name_of_argument(const char* argument) {
  VariableName name{};
  while (name.length < kMaxNameLength && argument[name.length] != '\0') {
    name.text[name.length] = argument[name.length];
    ++name.length;
  }
  if (argument[name.length] == '\0') return name;
  // Cut: half a character would join with the '=' after it in the batch
  // line. Only text that is UTF-8 that far is read as characters; other
  // bytes stay as given.
  const auto* bytes = reinterpret_cast<const unsigned char*>(argument);
  for (size_t at = 0; at < kMaxNameLength;) {
    const size_t length = utf8_sequence_length(bytes + at);
    if (length == 0) break;
    if (at + length > kMaxNameLength) {
      name.length = at;
      break;
    }
    at += length;
  }
  return name;
}

// The index of the first byte of name that is not a blank, or its length.
size_t first_non_blank(const VariableName& name) {
  size_t first = 0;
  while (first < name.length && name.text[first] == ' ') ++first;
  return first;
}

// Returns whether name is word after any blanks, and nothing else.
bool is_after_blanks(const VariableName& name, const char* word) {
  size_t at = first_non_blank(name);
  for (; at < name.length; ++at, ++word) {
    if (*word != name.text[at]) return false;
  }
  return *word == '\0';
}

// One character of UTF-16 text: a surrogate pair, or a single unit, a lone
// surrogate included.
struct WideCharacter {
  size_t units;
  uint32_t code_point;
};

WideCharacter character_at(const char16_t* text, size_t at, size_t length) {
  const char16_t unit = text[at];
  if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < length &&
      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
    return {2, 0x10000 + ((unit - 0xD800u) << 10) + (text[at + 1] - 0xDC00u)};
  }
  return {1, unit};
}

bool is_separator(char16_t unit) { return unit >= 1 && unit <= 32; }

// The bytes the command processor acts on in a batch line, as bit sets: the
// control bytes, " % & < > and, above 63, ^ | and DEL. A mask rather than a
// search, since every byte of the name is looked at.
constexpr uint64_t bit(unsigned byte) { return uint64_t{1} << (byte % 64); }
constexpr uint64_t kUnsafeBelow64 =
    0xFFFFFFFF | bit('"') | bit('%') | bit('&') | bit('<') | bit('>');
constexpr uint64_t kUnsafeFrom64 = bit('^') | bit('|') | bit(127);

bool is_unsafe(unsigned char byte) {
  if (byte < 64) return (kUnsafeBelow64 >> byte & 1) != 0;
  return byte < 128 && (kUnsafeFrom64 >> (byte - 64) & 1) != 0;
}

Refusal refusal_of(RefusalReason reason, uint32_t character) {
  Refusal refusal{};
  refusal.reason = reason;
  refusal.character = character;
  return refusal;
}

// Writes the option's name in quotes, as a refusal gives it: "/F:" without
// the pattern.
size_t append_option(char* out, size_t at, OptionId id) {
  out[at++] = '\'';
  const char* name = kOptions[static_cast<size_t>(id)].name;
  do {
    out[at++] = *name;
  } while (*name != ':' && *++name != '\0');
  out[at++] = '\'';
  return at;
}

// Writes "U+" and code_point in at least four upper-case hexadecimal digits.
size_t append_code_point(char* out, size_t at, uint32_t code_point) {
  at = append_text(out, at, "U+");
  int shift = 20;
  while (shift > 12 && (code_point >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) {
    out[at++] = "0123456789ABCDEF"[(code_point >> shift) & 0xF];
  }
  return at;
}

Refusal refusal_of(RefusalReason reason, OptionId option) {
  Refusal refusal{};
  refusal.reason = reason;
  refusal.option = option;
  return refusal;
}

// Stores the first kMaxShownLength bytes of text in refusal, control bytes
// as '?', so that the message stays one line of text.
void show(Refusal* refusal, const char* text, size_t length) {
  if (length > kMaxShownLength) length = kMaxShownLength;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    refusal->shown[i] = byte < 32 || byte == 127 ? '?' : text[i];
  }
  refusal->shown_length = length;
}

template <typename Unit>
bool is_letter(Unit unit) {
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

char upper_case(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
}

// Returns whether the argument of length units is an option: '/' and a word
// of letters, alone or followed by ':' and its value. Any other argument,
// "/?" or "/A MYV=7" among them, is the name.
template <typename Unit>
bool is_option(const Unit* text, size_t length) {
  if (length < 2 || text[0] != '/' || !is_letter(text[1])) return false;
  size_t at = 2;
  while (at < length && is_letter(text[at])) ++at;
  return at == length || text[at] == ':';
}

// An option's argument in the batch file's code page: the word and ':' and
// as much of the value as can make a value of kMaxValueLength bytes, and a
// byte more.
constexpr size_t kMaxOptionLength = 3 + kMaxValueLength + 1;

struct OptionText {
  size_t length;
  char text[kMaxOptionLength];
  bool cut;          // The argument goes on after text.
  uint32_t lacking;  // After text: a code point missing from the code page.
};

OptionText option_of_bytes(const char* argument) {
  OptionText option{};
  while (option.length < kMaxOptionLength && argument[option.length] != '\0') {
    option.text[option.length] = argument[option.length];
    ++option.length;
  }
  option.cut = argument[option.length] != '\0';
  return option;
}

// The first character, from text[at], that encode cannot convert, or no
// code point (kNoCharacter).
constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// Converts wide[0, length) character by character through encode into out,
// up to capacity bytes: stops before the first character that does not fit,
// with *at on it, or that encode lacks, whose code point it returns; else
// returns kNoCharacter with *at on length.
uint32_t encode_characters(const char16_t* wide, size_t length,
                           EncodeCharacter encode, char* out, size_t capacity,
                           size_t* used, size_t* at) {
  *used = 0;
  for (*at = 0; *at < length && *used < capacity;) {
    const WideCharacter character = character_at(wide, *at, length);
    char bytes[kMaxCharacterBytes];
    const size_t size = encode(wide + *at, character.units, bytes);
    if (size == 0) return character.code_point;
    if (size > capacity - *used) break;
    *used = append_text(out, *used, bytes, size);
    *at += character.units;
  }
  return kNoCharacter;
}

OptionText option_of_wide(const WideName& wide, EncodeCharacter encode) {
  OptionText option{};
  size_t at;
  const uint32_t lacking =
      encode_characters(wide.text, wide.length, encode, option.text,
                        kMaxOptionLength, &option.length, &at);
  option.lacking = lacking == kNoCharacter ? 0 : lacking;
  option.cut = lacking == kNoCharacter && at < wide.length;
  return option;
}

// The token that count letters of letter make, or Token{} (0) for none.
Token token_of(char letter, size_t count) {
  for (const TokenEntry& entry : kTokens) {
    if (entry.text[0] == letter && strlen(entry.text) == count) {
      return entry.token;
    }
  }
  return Token{};
}

bool is_token_letter(char byte) {
  for (const TokenEntry& entry : kTokens) {
    if (entry.text[0] == byte) return true;
  }
  return false;
}

// Compiles the /F: pattern text[0, length) of option into format's pattern.
Refusal compile_pattern(const OptionText& option, size_t start,
                        bool (*is_lead_byte)(unsigned char),
                        ValueFormat* format) {
  const char* text = option.text;
  const size_t length = option.length;
  size_t used = 0;
  // Bytes of the value: as many as the pattern's, a token's digits being as
  // many as its letters.
  size_t value_length = 0;
  // Characters written since the last hh, or more than one when there is
  // none: mm so close after it is a slip for the minutes.
  size_t since_hour = 2;
  for (size_t at = start; at < length;) {
    const char letter = static_cast<char>(text[at] | 0x20);
    if (is_letter(text[at]) && is_token_letter(letter)) {
      size_t count = 1;
      while (at + count < length && (text[at + count] | 0x20) == letter) {
        ++count;
      }
      if (count > kMaxValueLength - value_length) {
        return refusal_of(RefusalReason::kValueTooLong, OptionId::kPattern);
      }
      const Token token = token_of(letter, count);
      if (token == Token{}) {
        Refusal refusal =
            refusal_of(RefusalReason::kNoToken, OptionId::kPattern);
        show(&refusal, text + at, count);
        return refusal;
      }
      if (token == Token::kMonth && since_hour <= 1) {
        Refusal refusal =
            refusal_of(RefusalReason::kMonthAfterHour, OptionId::kPattern);
        show(&refusal, text + at, count);
        return refusal;
      }
      since_hour = token == Token::kHour ? 0 : 2;
      format->pattern[used++] = static_cast<char>(token);
      value_length += count;
      at += count;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t size =
        byte >= 0x80 && at + 1 < length && is_lead_byte(byte) ? 2 : 1;
    if (size > kMaxValueLength - value_length) {
      return refusal_of(RefusalReason::kValueTooLong, OptionId::kPattern);
    }
    if (is_unsafe(byte)) {
      const bool control = byte < 32 || byte == 127;
      Refusal refusal = refusal_of(
          control ? RefusalReason::kControl : RefusalReason::kOperator, byte);
      refusal.in_pattern = true;
      refusal.option = OptionId::kPattern;
      return refusal;
    }
    used = append_text(format->pattern, used, text + at, size);
    value_length += size;
    at += size;
    ++since_hour;
  }
  format->pattern_length = used;
  if (option.lacking != 0) {
    Refusal refusal = refusal_of(RefusalReason::kNotInCodePage, option.lacking);
    refusal.in_pattern = true;
    refusal.option = OptionId::kPattern;
    return refusal;
  }
  // What was cut holds a character more, so passes kMaxValueLength.
  if (option.cut) {
    return refusal_of(RefusalReason::kValueTooLong, OptionId::kPattern);
  }
  return refusal_of(RefusalReason::kNone, 0);
}

bool is_shape(OptionId id) {
  return id == OptionId::kPattern || id == OptionId::kIso ||
         id == OptionId::kWmic;
}

// Reads the options, in order, into *request; returns the first fault.
// name is the argument after them, or nullptr.
Refusal read_options(const OptionText* options, int count,
                     const VariableName* name,
                     bool (*is_lead_byte)(unsigned char), Request* request) {
  bool given[kOptionCount] = {};
  OptionId shape{};
  bool shaped = false;
  OptionId last{};
  for (int i = 0; i < count; ++i) {
    const OptionText& option = options[i];
    size_t word = 1;
    while (word < option.length && option.text[word] != ':') ++word;
    size_t found = 0;
    for (; found < kOptionCount; ++found) {
      const char* known = kOptions[found].name;
      size_t at = 1;
      while (at < word && known[at] != '\0' && known[at] != ':' &&
             upper_case(option.text[at]) == known[at]) {
        ++at;
      }
      if (at == word && (known[at] == '\0' || known[at] == ':')) break;
    }
    if (found == kOptionCount) {
      Refusal refusal = refusal_of(RefusalReason::kUnknownOption, 0);
      show(&refusal, option.text, word);
      return refusal;
    }
    const OptionId id = kOptions[found].id;
    const bool valued = word < option.length;
    if (id == OptionId::kPattern && !valued) {
      return refusal_of(RefusalReason::kNoPattern, id);
    }
    if (id != OptionId::kPattern && valued) {
      return refusal_of(RefusalReason::kTakesNoValue, id);
    }
    if (given[found]) return refusal_of(RefusalReason::kGivenTwice, id);
    given[found] = true;
    last = id;
    if (is_shape(id)) {
      if (shaped) {
        Refusal refusal = refusal_of(RefusalReason::kTwoShapes, id);
        refusal.earlier = shape;
        return refusal;
      }
      shaped = true;
      shape = id;
    }
    if (given[static_cast<size_t>(OptionId::kPrint)] &&
        given[static_cast<size_t>(OptionId::kParts)]) {
      return refusal_of(RefusalReason::kPrintWithParts, id);
    }
    switch (id) {
      case OptionId::kPattern: {
        if (option.length == word + 1 && !option.cut && option.lacking == 0) {
          return refusal_of(RefusalReason::kEmptyPattern, id);
        }
        request->value.shape = ValueShape::kPattern;
        const Refusal refusal =
            compile_pattern(option, word + 1, is_lead_byte, &request->value);
        if (refusal.reason != RefusalReason::kNone) return refusal;
        break;
      }
      case OptionId::kIso:
        request->value.shape = ValueShape::kIso;
        break;
      case OptionId::kWmic:
        request->value.shape = ValueShape::kWmic;
        break;
      case OptionId::kUtc:
        request->value.utc = true;
        break;
      case OptionId::kParts:
        request->parts = true;
        break;
      case OptionId::kPrint:
        request->print = true;
        break;
    }
  }
  if (request->print && name != nullptr) {
    Refusal refusal =
        refusal_of(RefusalReason::kPrintWithName, OptionId::kPrint);
    show(&refusal, name->text, name->length);
    return refusal;
  }
  if (!request->print && name == nullptr && count > 0) {
    return refusal_of(RefusalReason::kNoName, last);
  }
  return refusal_of(RefusalReason::kNone, 0);
}

bool no_lead_byte(unsigned char) { return false; }

}  // namespace

Arguments arguments_from_vector(int argc, const char* const* argv) {
  Arguments args{};
  OptionText options[kMaxArguments];
  int option_count = 0;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0') continue;
    // Past the name, or past a fourth option, which is a fault, nothing is
    // read.
    if (args.count++ >= kMaxArguments || named) continue;
    if (is_option(argv[i], strlen(argv[i]))) {
      options[option_count++] = option_of_bytes(argv[i]);
    } else {
      args.name = name_of_argument(argv[i]);
      named = true;
    }
  }
  args.refusal =
      read_options(options, option_count, named ? &args.name : nullptr,
                   no_lead_byte, &args.request);
  return args;
}

Arguments arguments_from_wide(const WideArguments& wide, EncodeCharacter encode,
                              bool (*is_lead_byte)(unsigned char byte)) {
  Arguments args{};
  args.count = wide.count;
  OptionText options[kMaxArguments];
  int option_count = 0;
  for (int i = 0; i < wide.kept; ++i) {
    const WideName& argument = wide.arguments[i];
    if (is_option(argument.text, argument.length)) {
      options[option_count++] = option_of_wide(argument, encode);
      continue;
    }
    const Refusal refusal = encode_name(argument, encode, &args.name);
    args.refusal = read_options(options, option_count, &args.name, is_lead_byte,
                                &args.request);
    // The options' faults come first, as they are read first.
    if (args.refusal.reason == RefusalReason::kNone) args.refusal = refusal;
    return args;
  }
  args.refusal =
      read_options(options, option_count, nullptr, is_lead_byte, &args.request);
  return args;
}

bool asks_for_usage(const VariableName& name) {
  return is_after_blanks(name, "/?") || is_after_blanks(name, "--help");
}

bool asks_for_version(const VariableName& name) {
  return is_after_blanks(name, "--version");
}

WideArguments split_command_line(const char16_t* line) {
  WideArguments args{};
  WideName* argument = nullptr;
  const char16_t* p = line;
  for (int token = 0;; ++token) {
    for (;;) {
      while (is_separator(*p)) ++p;
      if (p[0] != u'"' || p[1] != u'"') break;
      p += 2;
    }
    size_t length = 0;
    bool quoted = false;
    argument = token > 0 && token <= kMaxArguments ? &args.arguments[token - 1]
                                                   : nullptr;
    for (; *p != u'\0' && (quoted || !is_separator(*p)); ++p) {
      if (*p == u'"') {
        quoted = !quoted;
        continue;
      }
      if (argument != nullptr && argument->length < kMaxWideNameLength) {
        argument->text[argument->length++] = *p;
      }
      ++length;
    }
    if (length == 0) return args;
    if (token > 0) ++args.count;
    if (argument != nullptr) args.kept = token;
  }
}

Refusal encode_name(const WideName& wide, EncodeCharacter encode,
                    VariableName* name) {
  *name = VariableName{};
  // Part of a character would join with the '=' after it in the batch line,
  // and the command processor would find no '=' at all: only whole ones.
  size_t at;
  const uint32_t lacking =
      encode_characters(wide.text, wide.length, encode, name->text,
                        kMaxNameLength, &name->length, &at);
  if (lacking != kNoCharacter) {
    return refusal_of(RefusalReason::kNotInCodePage, lacking);
  }
  return refusal_of(RefusalReason::kNone, 0);
}

size_t encode_text(const char16_t* wide, size_t length, EncodeCharacter encode,
                   char* out, size_t capacity) {
  size_t used = 0;
  for (size_t at = 0; at < length;) {
    const size_t units = character_at(wide, at, length).units;
    char bytes[kMaxCharacterBytes];
    size_t size = encode(wide + at, units, bytes);
    if (size == 0) {
      bytes[0] = '?';
      size = 1;
    }
    if (size > capacity - used) break;
    used = append_text(out, used, bytes, size);
    at += units;
  }
  return used;
}

CodePageConversion code_page_conversion(uint32_t code_page) {
  switch (code_page) {
    case 65001:  // UTF-8
    case 54936:  // GB18030
      return {false, false, true, false};
    case 42:     // Symbol
    case 50220:  // ISO 2022 Japanese
    case 50221:
    case 50222:
    case 50225:  // ISO 2022 Korean
    case 50227:  // ISO 2022 Simplified Chinese
    case 50229:  // ISO 2022 Traditional Chinese
    case 52936:  // HZ
    case 65000:  // UTF-7
      return {false, false, false, true};
    default:
      if (code_page >= 57002 && code_page <= 57011) {  // ISCII
        return {false, false, false, true};
      }
      return {true, true, false, false};
  }
}

Refusal check_name(const VariableName& name,
                   bool (*is_lead_byte)(unsigned char byte)) {
  for (size_t i = 0; i < name.length; ++i) {
    const auto byte = static_cast<unsigned char>(name.text[i]);
    if (is_unsafe(byte)) {
      const bool control = byte < 32 || byte == 127;
      return refusal_of(
          control ? RefusalReason::kControl : RefusalReason::kOperator, byte);
    }
    // A trail byte is part of its character, whatever it looks like alone.
    // Lead bytes are never ASCII, which spares a call for each ASCII byte.
    if (byte >= 0x80 && is_lead_byte(byte)) ++i;
  }

  // SET skips blanks before the name and reads what comes first.
  const size_t first = first_non_blank(name);
  if (first == name.length) return refusal_of(RefusalReason::kOnlyBlanks, 0);
  const auto byte = static_cast<unsigned char>(name.text[first]);
  switch (byte) {
    case '/':
      return refusal_of(RefusalReason::kSwitch, byte);
    case ',':
    case ';':
    case '=':
      return refusal_of(RefusalReason::kDelimiter, byte);
    default:
      return refusal_of(RefusalReason::kNone, 0);
  }
}

size_t format_refusal(const Refusal& refusal, char* out) {
  size_t at = append_text(out, 0, "Quorvanta: ");
  const auto byte = static_cast<char>(refusal.character);
  const char* where =
      refusal.in_pattern ? " in the /F: pattern" : " in variable name";
  switch (refusal.reason) {
    case RefusalReason::kNone:
      break;
    case RefusalReason::kOperator:
      at = append_text(out, at, "unsafe character '");
      out[at++] = byte;
      at = append_text(out, at, "'");
      at = append_text(out, at, where);
      break;
    case RefusalReason::kControl:
      at = append_text(out, at, "unsafe control character (code ");
      at = append_decimal(out, at, static_cast<int32_t>(refusal.character));
      at = append_text(out, at, ")");
      at = append_text(out, at, where);
      break;
    case RefusalReason::kSwitch:
    case RefusalReason::kDelimiter:
      at = append_text(out, at, "variable name starts with '");
      out[at++] = byte;
      at = append_text(out, at,
                       refusal.reason == RefusalReason::kSwitch
                           ? "', which SET reads as a switch"
                           : "', which SET skips as a delimiter");
      break;
    case RefusalReason::kOnlyBlanks:
      at = append_text(out, at, "variable name holds only blanks");
      break;
    case RefusalReason::kNotInCodePage:
      at = append_text(out, at, "character ");
      at = append_code_point(out, at, refusal.character);
      at = append_text(out, at, where);
      at = append_text(out, at, " is not in code page ");
      at = append_decimal(out, at, static_cast<int32_t>(refusal.code_page));
      break;
    case RefusalReason::kUnknownOption:
      at = append_text(out, at, "unknown option '");
      at = append_text(out, at, refusal.shown, refusal.shown_length);
      at = append_text(out, at, "'");
      break;
    case RefusalReason::kNoPattern:
      at = append_text(out, at,
                       "option '/F' needs ':' and a pattern, as in "
                       "/F:yyyymmdd-hhnnss");
      break;
    case RefusalReason::kEmptyPattern:
      at = append_text(out, at, "option '/F:' has an empty pattern");
      break;
    case RefusalReason::kTakesNoValue:
      at = append_option(out, append_text(out, at, "option "), refusal.option);
      at = append_text(out, at, " takes no value after ':'");
      break;
    case RefusalReason::kGivenTwice:
      at = append_option(out, append_text(out, at, "option "), refusal.option);
      at = append_text(out, at, " is given twice");
      break;
    case RefusalReason::kTwoShapes:
      at = append_option(out, append_text(out, at, "option "), refusal.option);
      at = append_option(out, append_text(out, at, " cannot follow "),
                         refusal.earlier);
      at = append_text(out, at, ": the value has one shape");
      break;
    case RefusalReason::kPrintWithParts:
      at = append_text(out, at,
                       "option '/PRINT' cannot go with '/PARTS': it writes "
                       "the value alone");
      break;
    case RefusalReason::kPrintWithName:
      at =
          append_text(out, at, "option '/PRINT' takes no variable name, but '");
      at = append_text(out, at, refusal.shown, refusal.shown_length);
      at = append_text(out, at, "' follows it");
      break;
    case RefusalReason::kNoName:
      at = append_option(out, append_text(out, at, "no variable name after "),
                         refusal.option);
      at = append_text(out, at, ", and no /PRINT");
      break;
    case RefusalReason::kNoToken:
      at = append_text(out, at, "'");
      at = append_text(out, at, refusal.shown, refusal.shown_length);
      at = append_text(out, at, "' in the /F: pattern is no token; they are");
      for (const TokenEntry& token : kTokens) {
        out[at++] = ' ';
        at = append_text(out, at, token.text);
      }
      break;
    case RefusalReason::kMonthAfterHour:
      at = append_text(out, at, "'");
      at = append_text(out, at, refusal.shown, refusal.shown_length);
      at = append_text(out, at,
                       "' after 'hh' in the /F: pattern is the month; minutes "
                       "are 'nn'");
      break;
    case RefusalReason::kValueTooLong:
      at = append_text(out, at, "the /F: pattern makes a value of more than ");
      at = append_decimal(out, at, static_cast<int32_t>(kMaxValueLength));
      at = append_text(out, at, " bytes");
      break;
  }
  return append_text(out, at, "\r\n");
}

size_t format_help_line(size_t index, char* out) {
  // The names in a column, the tokens under the options.
  constexpr size_t kHelpColumn = 12;
  const char* name;
  const char* help;
  size_t at = 0;
  if (index < kOptionCount) {
    name = kOptions[index].name;
    help = kOptions[index].help;
  } else {
    name = kTokens[index - kOptionCount].text;
    help = kTokens[index - kOptionCount].help;
    at = append_text(out, at, "  ");
  }
  at = append_text(out, at, name);
  while (at < kHelpColumn) out[at++] = ' ';
  return append_text(out, at, help);
}
