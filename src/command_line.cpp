// The command line: the options before the variable name, the name, how they
// are found and when they are refused.
#include "command_line.h"

#include "byte_text.h"

namespace {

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

// The texts, each ended by NUL, in text[0, size).
constexpr size_t count_of_texts(const char* text, size_t size) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) count += text[i] == '\0' ? 1 : 0;
  return count;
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

// Sets the reason, and the character or option, of *refusal; returns false,
// for the caller to return.
bool refuse(Refusal* refusal, RefusalReason reason, uint32_t character = 0) {
  refusal->reason = reason;
  refusal->character = character;
  return false;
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
  return static_cast<unsigned>((unit | 0x20) - 'a') < 26;
}

// Converts wide[0, length) character by character through encode into out,
// whole characters up to capacity bytes, and stores their size in *used.
// Returns the code point of the first character that encode cannot convert,
// or 0 when there is none; *cut tells whether characters were left over.
uint32_t encode_characters(const char16_t* wide, size_t length,
                           EncodeCharacter encode, char* out, size_t capacity,
                           size_t* used, bool* cut) {
  *used = 0;
  size_t at = 0;
  while (at < length) {
    const WideCharacter character = character_at(wide, at, length);
    char bytes[kMaxCharacterBytes];
    if (*used == capacity) break;
    const size_t size = encode(wide + at, character.units, bytes);
    if (size == 0) return character.code_point;
    if (size > capacity - *used) break;
    *used = append_text(out, *used, bytes, size);
    at += character.units;
  }
  *cut = at < length;
  return 0;
}

OptionText option_of_wide(const WideName& wide, EncodeCharacter encode) {
  OptionText option{};
  option.lacking =
      encode_characters(wide.text, wide.length, encode, option.text,
                        kMaxOptionLength, &option.length, &option.cut);
  return option;
}

// The letters of the tokens, a bit for each from 'a', and each token's
// length.
struct TokenLetters {
  uint32_t letters;
  uint8_t length[kTokenCount];
};

constexpr TokenLetters token_letters() {
  TokenLetters letters{};
  for (size_t i = 0; i < kTokenCount; ++i) {
    letters.letters |= uint32_t{1} << (kTokens[i].text[0] - 'a');
    while (kTokens[i].text[letters.length[i]] != '\0') ++letters.length[i];
  }
  return letters;
}
constexpr TokenLetters kTokenLetters = token_letters();

// Compiles the /F: pattern, option's text from start, into format. Returns
// false with the first fault in *refusal.
bool compile_pattern(const OptionText& option, size_t start,
                     bool (*is_lead_byte)(unsigned char), ValueFormat* format,
                     Refusal* refusal) {
  const char* text = option.text;
  const size_t length = option.length;
  refusal->in_pattern = true;
  // Bytes of the value: as many as the pattern's, a token's digits being as
  // many as its letters.
  size_t value_length = 0;
  // Characters written since the last hh, or more than one when there is
  // none: mm so close after it is a slip for the minutes.
  size_t since_hour = 2;
  for (size_t at = start; at < length;) {
    const char letter = static_cast<char>(text[at] | 0x20);
    const bool token_letter =
        is_letter(text[at]) && (kTokenLetters.letters >> (letter - 'a') & 1);
    size_t size = 1;
    if (token_letter) {
      while (at + size < length && (text[at + size] | 0x20) == letter) ++size;
    } else if (static_cast<unsigned char>(text[at]) >= 0x80 &&
               at + 1 < length &&
               is_lead_byte(static_cast<unsigned char>(text[at]))) {
      size = 2;
    }
    if (size > kMaxValueLength - value_length) {
      return refuse(refusal, RefusalReason::kValueTooLong);
    }
    value_length += size;
    if (token_letter) {
      Token token{};
      for (size_t i = 0; i < kTokenCount; ++i) {
        if (kTokens[i].text[0] == letter && kTokenLetters.length[i] == size) {
          token = kTokens[i].token;
        }
      }
      if (token == Token{}) {
        show(refusal, text + at, size);
        return refuse(refusal, RefusalReason::kNoToken);
      }
      if (token == Token::kMonth && since_hour <= 1) {
        show(refusal, text + at, size);
        return refuse(refusal, RefusalReason::kMonthAfterHour);
      }
      since_hour = token == Token::kHour ? 0 : 2;
      format->pattern[format->pattern_length++] = static_cast<char>(token);
    } else {
      const auto first = static_cast<unsigned char>(text[at]);
      if (is_unsafe(first)) {
        const bool control = first < 32 || first == 127;
        return refuse(
            refusal,
            control ? RefusalReason::kControl : RefusalReason::kOperator,
            first);
      }
      format->pattern_length =
          append_text(format->pattern, format->pattern_length, text + at, size);
      ++since_hour;
    }
    at += size;
  }
  if (option.lacking != 0) {
    return refuse(refusal, RefusalReason::kNotInCodePage, option.lacking);
  }
  // What was cut holds a character more, so passes kMaxValueLength.
  if (option.cut) return refuse(refusal, RefusalReason::kValueTooLong);
  refusal->in_pattern = false;
  return true;
}

}  // namespace

bool read_options(const OptionText* options, int count,
                  const VariableName* name, bool (*is_lead_byte)(unsigned char),
                  Request* request, Refusal* refusal) {
  unsigned given = 0;  // A bit for each OptionId.
  constexpr unsigned kShapes = 1 << static_cast<int>(OptionId::kPattern) |
                               1 << static_cast<int>(OptionId::kIso) |
                               1 << static_cast<int>(OptionId::kWmic);
  constexpr unsigned kPrintAndParts = 1 << static_cast<int>(OptionId::kPrint) |
                                      1 << static_cast<int>(OptionId::kParts);
  for (int i = 0; i < count; ++i) {
    const OptionText& option = options[i];
    size_t word = 1;
    while (word < option.length && option.text[word] != ':') ++word;
    size_t found = 0;
    for (; found < kOptionCount; ++found) {
      const char* known = kOptions[found].name;
      size_t at = 1;
      while (at < word && (option.text[at] & ~0x20) == known[at]) ++at;
      if (at == word && (known[at] == '\0' || known[at] == ':')) break;
    }
    if (found == kOptionCount) {
      show(refusal, option.text, word);
      return refuse(refusal, RefusalReason::kUnknownOption);
    }
    const auto id = static_cast<OptionId>(found);
    const unsigned bit = 1u << found;
    refusal->option = id;
    if ((id == OptionId::kPattern) != (word < option.length)) {
      return refuse(refusal, id == OptionId::kPattern
                                 ? RefusalReason::kNoPattern
                                 : RefusalReason::kTakesNoValue);
    }
    if ((given & bit) != 0) return refuse(refusal, RefusalReason::kGivenTwice);
    if ((bit & kShapes) != 0 && (given & kShapes) != 0) {
      refusal->earlier = static_cast<OptionId>(__builtin_ctz(given & kShapes));
      return refuse(refusal, RefusalReason::kTwoShapes);
    }
    given |= bit;
    if ((given & kPrintAndParts) == kPrintAndParts) {
      refusal->option = OptionId::kPrint;
      refusal->earlier = OptionId::kParts;
      return refuse(refusal, RefusalReason::kPrintWithParts);
    }
    if (id == OptionId::kPattern) {
      if (option.length == word + 1 && !option.cut && option.lacking == 0) {
        return refuse(refusal, RefusalReason::kEmptyPattern);
      }
      if (!compile_pattern(option, word + 1, is_lead_byte, &request->value,
                           refusal)) {
        return false;
      }
    }
    // The shapes' options in the order of ValueShape, after the stamp.
    static_assert(static_cast<int>(ValueShape::kPattern) ==
                          static_cast<int>(OptionId::kPattern) + 1 &&
                      static_cast<int>(ValueShape::kWmic) ==
                          static_cast<int>(OptionId::kWmic) + 1,
                  "shapes in the order of their options");
    if ((bit & kShapes) != 0) {
      request->value.shape = static_cast<ValueShape>(found + 1);
    }
  }
  request->value.utc = (given >> static_cast<int>(OptionId::kUtc) & 1) != 0;
  request->parts = (given >> static_cast<int>(OptionId::kParts) & 1) != 0;
  request->print = (given >> static_cast<int>(OptionId::kPrint) & 1) != 0;
  if (request->print && name != nullptr) {
    refusal->option = OptionId::kPrint;
    show(refusal, name->text, name->length);
    return refuse(refusal, RefusalReason::kPrintWithName);
  }
  if (!request->print && name == nullptr && count > 0) {
    return refuse(refusal, RefusalReason::kNoName);
  }
  return true;
}

Arguments arguments_from_wide(const WideArguments& wide, EncodeCharacter encode,
                              bool (*is_lead_byte)(unsigned char byte)) {
  Arguments args{};
  args.count = wide.count;
  OptionText options[kMaxArguments];
  int option_count = 0;
  const WideName* name = nullptr;
  for (int i = 0; i < wide.kept && name == nullptr; ++i) {
    const WideName& argument = wide.arguments[i];
    if (is_option(argument.text, argument.length)) {
      options[option_count++] = option_of_wide(argument, encode);
    } else {
      name = &argument;
    }
  }
  Refusal refusal{};
  if (name != nullptr) refusal = encode_name(*name, encode, &args.name);
  // The options' faults come first, as they are read first.
  if (read_options(options, option_count,
                   name != nullptr ? &args.name : nullptr, is_lead_byte,
                   &args.request, &args.refusal)) {
    args.refusal = refusal;
  }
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
  bool cut;
  const uint32_t lacking =
      encode_characters(wide.text, wide.length, encode, name->text,
                        kMaxNameLength, &name->length, &cut);
  return refusal_of(
      lacking != 0 ? RefusalReason::kNotInCodePage : RefusalReason::kNone,
      lacking);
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
  // Each reason's message, in order, each ended by NUL; the control bytes
  // stand for the refusal's fields.
  // \1: where the character is; \2: its code; \3: the byte; \4: the code
  // point; \5: the code page; \6: the argument shown; \7: the option; \10:
  // the earlier option; \11: the tokens.
  static constexpr char kMessages[] =
      "\0"
      "unsafe character '\3'\1\0"
      "unsafe control character (code \2)\1\0"
      "variable name starts with '\3', which SET reads as a switch\0"
      "variable name starts with '\3', which SET skips as a delimiter\0"
      "variable name holds only blanks\0"
      "character \4\1 is not in code page \5\0"
      "unknown option '\6'\0"
      "'/F' needs ':' and a pattern\0"
      "'/F:' has an empty pattern\0"
      "\7 takes no value\0"
      "\7 is given twice\0"
      "\7 cannot go with \10\0"
      "\7 cannot go with \10\0"
      "'/PRINT' takes no name, but '\6' follows it\0"
      "no name after \7, and no /PRINT\0"
      "'\6' in /F: is no token:\11\0"
      "'\6' after 'hh' in /F: is the month; minutes are 'nn'\0"
      "/F: makes a value over 64 bytes\0";
  static_assert(count_of_texts(kMessages, sizeof kMessages - 1) ==
                    static_cast<size_t>(RefusalReason::kValueTooLong) + 1,
                "a message for each reason");
  size_t at = append_text(out, 0, "Quorvanta: ");
  const char* p = kMessages;
  for (auto reason = static_cast<size_t>(refusal.reason); reason > 0;
       --reason) {
    p += strlen(p) + 1;
  }
  for (; *p != '\0'; ++p) {
    switch (*p) {
      case '\1':
        at = append_text(out, at,
                         refusal.in_pattern ? " in /F:" : " in variable name");
        break;
      case '\2':
      case '\5':
        at = append_decimal(
            out, at,
            static_cast<int32_t>(*p == '\2' ? refusal.character
                                            : refusal.code_page));
        break;
      case '\3':
        out[at++] = static_cast<char>(refusal.character);
        break;
      case '\4':
        at = append_code_point(out, at, refusal.character);
        break;
      case '\6':
        at = append_text(out, at, refusal.shown, refusal.shown_length);
        break;
      case '\7':
      case '\10': {
        // The name as a refusal gives it: "/F:" without the pattern.
        const char* name =
            kOptions[static_cast<size_t>(*p == '\7' ? refusal.option
                                                    : refusal.earlier)]
                .name;
        out[at++] = '\'';
        do {
          out[at++] = *name;
        } while (*name != ':' && *++name != '\0');
        out[at++] = '\'';
        break;
      }
      case '\11':
        for (const TokenEntry& token : kTokens) {
          out[at++] = ' ';
          at = append_text(out, at, token.text);
        }
        break;
      default:
        out[at++] = *p;
    }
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
