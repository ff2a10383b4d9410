// The command line: the options before the variable name, the name, how they
// are found and when they are refused.
#include "command_line.h"

#include "byte_text.h"
#include "failure_report.h"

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
    out[at++] = kHexDigits[(code_point >> shift) & 0xF];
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

// Converts wide[0, length) character by character through encode into out,
// whole characters up to capacity bytes, and stores their size in *used. A
// character that encode cannot convert becomes replacement or, where that is
// 0, ends the text: returns its code point, or 0 when there is none; *cut
// tells whether characters were left over.
uint32_t encode_characters(const char16_t* wide, size_t length,
                           EncodeCharacter encode, char replacement, char* out,
                           size_t capacity, size_t* used, bool* cut) {
  *used = 0;
  size_t at = 0;
  while (at < length) {
    const WideCharacter character = character_at(wide, at, length);
    char bytes[kMaxCharacterBytes];
    if (*used == capacity) break;
    size_t size = encode(wide + at, character.units, bytes);
    if (size == 0) {
      if (replacement == '\0') return character.code_point;
      bytes[0] = replacement;
      size = 1;
    }
    if (size > capacity - *used) break;
    *used = append_text(out, *used, bytes, size);
    at += character.units;
  }
  *cut = at < length;
  return 0;
}

void option_of_wide(const WideName& wide, EncodeCharacter encode,
                    OptionText* option) {
  // /FILE:'s path is read as UTF-16, so any character may stand in it: its
  // text here is only shown, '?' for what the code page lacks.
  const bool path = is_file_option(wide.text, wide.length);
  option->text = option->storage;
  option->cut = false;  // Unless the text is converted to its end.
  option->lacking = encode_characters(
      wide.text, wide.length, encode, path ? '?' : '\0', option->storage,
      kMaxOptionLength, &option->length, &option->cut);
  option->cut = option->cut || wide.cut;
}

// For each letter from 'a', one more than the index in kTokens of the first
// token it makes, or 0 for a letter of none; and each token's length. The
// tokens of one letter stand together in kTokens.
struct TokenLetters {
  uint8_t first[26];
  uint8_t length[kTokenCount];
};

constexpr TokenLetters token_letters() {
  TokenLetters letters{};
  for (size_t i = kTokenCount; i-- > 0;) {
    letters.first[kTokens[i].text[0] - 'a'] = static_cast<uint8_t>(i + 1);
    while (kTokens[i].text[letters.length[i]] != '\0') ++letters.length[i];
  }
  return letters;
}
constexpr TokenLetters kTokenLetters = token_letters();

constexpr bool tokens_of_a_letter_together() {
  for (size_t i = 0; i < kTokenCount; ++i) {
    const size_t first = kTokenLetters.first[kTokens[i].text[0] - 'a'] - 1u;
    for (size_t j = first; j < i; ++j) {
      if (kTokens[j].text[0] != kTokens[i].text[0]) return false;
    }
  }
  return true;
}
static_assert(tokens_of_a_letter_together(),
              "the tokens of one letter stand together in kTokens");

// Compiles the /F: pattern, option's text from start, into format, in one
// pass: each byte read once, each token looked up among its letter's alone.
// Text between single quotes is copied as it is; '' is one quote, inside
// quotes and out. Returns false with the first fault in *refusal.
bool compile_pattern(const OptionText& option, size_t start,
                     CharacterLength character_length, ValueFormat* format,
                     Refusal* refusal) {
  const auto* p = reinterpret_cast<const unsigned char*>(option.text) + start;
  const auto* const end =
      reinterpret_cast<const unsigned char*>(option.text) + option.length;
  // Bytes of the longest value the pattern can make so far: the compiled
  // pattern is never longer.
  size_t width = 0;
  char* out = format->pattern;
  refusal->in_pattern = true;
  // Characters written since the last hh, or more than one when there is
  // none: mm so close after it is a slip for the minutes.
  unsigned since_hour = 2;
  bool quoted = false;
  while (p < end) {
    const unsigned byte = *p;
    if (byte == '\'') {
      if (p + 1 < end && p[1] == '\'') {
        p += 2;  // '' is a quote of the value's, and no quote of the pattern.
      } else {
        quoted = !quoted;
        ++p;
        continue;
      }
    } else {
      const unsigned letter = (byte | 0x20) - 'a';
      const unsigned first =
          letter < 26 && !quoted ? kTokenLetters.first[letter] : 0;
      if (first != 0) {
        const unsigned char* run = p + 1;
        while (run < end && ((*run | 0x20u) - 'a') == letter) ++run;
        const auto size = static_cast<size_t>(run - p);
        size_t i = first - 1;
        while (kTokenLetters.length[i] != size) {
          if (++i == kTokenCount ||
              kTokens[i].text[0] - 'a' != static_cast<int>(letter)) {
            show(refusal, reinterpret_cast<const char*>(p), size);
            return refuse(refusal, RefusalReason::kNoToken);
          }
        }
        width += kTokens[i].width;
        if (width > kMaxValueLength) {
          return refuse(refusal, RefusalReason::kValueTooLong);
        }
        const auto token = static_cast<Token>(i + 1);  // ids_are_positions
        if (token == Token::kMonth && since_hour <= 1) {
          show(refusal, reinterpret_cast<const char*>(p), size);
          return refuse(refusal, RefusalReason::kMonthAfterHour);
        }
        since_hour = token == Token::kHour ? 0 : 2;
        *out++ = static_cast<char>(token);
        p = run;
        continue;
      }
      if (is_unsafe(static_cast<unsigned char>(byte))) {
        const bool control = byte < 32 || byte == 127;
        return refuse(
            refusal,
            control ? RefusalReason::kControl : RefusalReason::kOperator, byte);
      }
      const size_t bytes = byte < 0x80 ? 1 : character_length(p, end);
      width += bytes;
      if (width > kMaxValueLength) {
        return refuse(refusal, RefusalReason::kValueTooLong);
      }
      for (size_t i = 0; i < bytes; ++i) *out++ = static_cast<char>(p[i]);
      p += bytes;
      ++since_hour;
      continue;
    }
    // The quote of a '' pair.
    if (++width > kMaxValueLength) {
      return refuse(refusal, RefusalReason::kValueTooLong);
    }
    *out++ = '\'';
    ++since_hour;
  }
  format->pattern_length = static_cast<size_t>(out - format->pattern);
  if (option.lacking != 0) {
    return refuse(refusal, RefusalReason::kNotInCodePage, option.lacking);
  }
  // What was cut holds more of the pattern than a value can have.
  if (option.cut) return refuse(refusal, RefusalReason::kValueTooLong);
  if (quoted) return refuse(refusal, RefusalReason::kUnclosedQuote);
  refusal->in_pattern = false;
  return true;
}

// Reads n decimal digits at text into *value; returns false unless all are
// digits.
bool read_digits(const char* text, size_t n, int64_t* value) {
  int64_t number = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// Reads up to max_digits digits at text[*at, length), at least one, into
// *value, and moves *at past them.
bool read_number(const char* text, size_t length, size_t* at,
                 size_t max_digits, int64_t* value) {
  size_t n = 0;
  while (*at + n < length && n <= max_digits &&
         static_cast<unsigned>(text[*at + n] - '0') <= 9) {
    ++n;
  }
  if (n == 0 || n > max_digits) return false;
  *at += n;
  return read_digits(text + *at - n, n, value);
}

// Reads a fraction of a second, '.' and one to three digits, at text[*at]
// where there is one; stores its milliseconds in *milliseconds.
bool read_fraction(const char* text, size_t length, size_t* at,
                   int64_t* milliseconds) {
  *milliseconds = 0;
  if (*at == length || text[*at] != '.') return true;
  ++*at;
  const size_t first = *at;
  if (!read_number(text, length, at, 3, milliseconds)) return false;
  for (size_t n = *at - first; n < 3; ++n) *milliseconds *= 10;
  return true;
}

// Whether year, month and day, and the time of day, name a real moment.
bool is_valid_time(const LocalDateTime& time) {
  return time.month >= 1 && time.month <= 12 && time.day >= 1 &&
         time.day <= last_day_of_month(time.year, time.month) &&
         time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

// Reads /AT:'s text: ISO 8601 as /ISO writes it, a date alone, @ and Unix
// seconds, or wmic's shape. Returns false where it is none of these.
bool parse_moment(const char* text, size_t length, GivenMoment* given) {
  *given = GivenMoment{};
  int64_t number = 0;
  int64_t fraction = 0;
  size_t at = 0;
  if (length > 1 && text[0] == '@') {
    at = 1;
    const bool negative = text[1] == '-';
    if (negative) ++at;
    if (!read_number(text, length, &at, 12, &number) ||
        !read_fraction(text, length, &at, &fraction) || at != length) {
      return false;
    }
    given->moment = (number * 1000 + fraction) * (negative ? -1 : 1);
    return true;
  }
  int64_t year, month, day, hour = 0, minute = 0, second = 0;
  int64_t offset_minutes = 0;
  bool has_offset = false;
  if (length >= 23 && length <= 25 && text[14] == '.' &&
      (text[21] == '+' || text[21] == '-')) {
    // wmic's shape: yyyymmddhhnnss.ffffff+ooo, the offset in minutes, of
    // three digits or, as some systems write it, fewer (+60).
    if (!read_digits(text, 4, &year) || !read_digits(text + 4, 2, &month) ||
        !read_digits(text + 6, 2, &day) || !read_digits(text + 8, 2, &hour) ||
        !read_digits(text + 10, 2, &minute) ||
        !read_digits(text + 12, 2, &second) ||
        !read_digits(text + 15, 6, &fraction)) {
      return false;
    }
    at = 22;
    if (!read_number(text, length, &at, 3, &offset_minutes) || at != length) {
      return false;
    }
    fraction /= 1000;
    if (text[21] == '-') offset_minutes = -offset_minutes;
    has_offset = true;
  } else {
    // 2024-03-15, then T09:30:05, a fraction and an offset, each optional
    // after the one before.
    if (length < 10 || text[4] != '-' || text[7] != '-' ||
        !read_digits(text, 4, &year) || !read_digits(text + 5, 2, &month) ||
        !read_digits(text + 8, 2, &day)) {
      return false;
    }
    fraction = 0;
    at = 10;
    if (at < length) {
      if ((text[at] | 0x20) != 't' || length < 19 || text[13] != ':' ||
          text[16] != ':' || !read_digits(text + 11, 2, &hour) ||
          !read_digits(text + 14, 2, &minute) ||
          !read_digits(text + 17, 2, &second)) {
        return false;
      }
      at = 19;
      if (!read_fraction(text, length, &at, &fraction)) return false;
      if (at < length && (text[at] | 0x20) == 'z') {
        has_offset = true;
        ++at;
      } else if (at < length && (text[at] == '+' || text[at] == '-')) {
        int64_t hours;
        int64_t minutes;
        if (length - at != 6 || text[at + 3] != ':' ||
            !read_digits(text + at + 1, 2, &hours) ||
            !read_digits(text + at + 4, 2, &minutes) || hours > 23 ||
            minutes > 59) {
          return false;
        }
        offset_minutes = (hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
        has_offset = true;
        at = length;
      }
      if (at != length) return false;
    }
  }
  const LocalDateTime time{
      static_cast<uint16_t>(year),   static_cast<uint16_t>(month),
      static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
      static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
      static_cast<uint16_t>(fraction),
  };
  if (!is_valid_time(time)) return false;
  given->local = !has_offset;
  given->wall = time;
  given->moment =
      milliseconds_from_fields(time) - offset_minutes * int64_t{60000};
  return true;
}

// Reads /ADD:'s terms: each an optional sign, one to six digits and a unit.
bool parse_offset(const char* text, size_t length, MomentOffset* offset) {
  *offset = MomentOffset{};
  size_t at = 0;
  if (length == 0) return false;
  while (at < length) {
    int64_t sign = 1;
    if (text[at] == '+' || text[at] == '-') {
      if (text[at] == '-') sign = -1;
      ++at;
    }
    int64_t count = 0;
    if (!read_number(text, length, &at, 6, &count) || at == length) {
      return false;
    }
    count *= sign;
    switch (text[at++] | 0x20) {
      case 'y':
        offset->months += 12 * count;
        break;
      case 'm':
        offset->months += count;
        break;
      case 'w':
        offset->days += 7 * count;
        break;
      case 'd':
        offset->days += count;
        break;
      case 'h':
        offset->milliseconds += 3600000 * count;
        break;
      case 'n':
        offset->milliseconds += 60000 * count;
        break;
      case 's':
        offset->milliseconds += 1000 * count;
        break;
      default:
        return false;
    }
  }
  return true;
}

constexpr unsigned option_bit(OptionId id) {
  return 1u << static_cast<unsigned>(id);
}

// Whether kOptions' name of the option has ':' and a value.
constexpr bool takes_value(OptionId id) {
  for (const char* p = kOptions[static_cast<size_t>(id)].name; *p; ++p) {
    if (*p == ':') return true;
  }
  return false;
}

}  // namespace

bool read_options(const OptionText* options, int count,
                  const VariableName* name, CharacterLength character_length,
                  Request* request, Refusal* refusal) {
  unsigned given = 0;  // A bit for each OptionId.
  constexpr unsigned kShapes =
      (option_bit(kLastShapeOption) << 1) - option_bit(OptionId::kPattern);
  constexpr unsigned kMoments =
      option_bit(OptionId::kAt) | option_bit(OptionId::kFile);
  constexpr unsigned kPrintAndParts =
      option_bit(OptionId::kPrint) | option_bit(OptionId::kParts);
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
    if (takes_value(id) != (word < option.length)) {
      return refuse(refusal, takes_value(id) ? RefusalReason::kNoPattern
                                             : RefusalReason::kTakesNoValue);
    }
    if ((given & bit) != 0) return refuse(refusal, RefusalReason::kGivenTwice);
    constexpr unsigned kGroups[] = {kShapes, kMoments};
    for (const unsigned group : kGroups) {
      if ((bit & group) != 0 && (given & group) != 0) {
        refusal->earlier = static_cast<OptionId>(__builtin_ctz(given & group));
        return refuse(refusal, group == kShapes ? RefusalReason::kTwoShapes
                                                : RefusalReason::kTwoMoments);
      }
    }
    given |= bit;
    if ((given & kPrintAndParts) == kPrintAndParts) {
      refusal->option = OptionId::kPrint;
      refusal->earlier = OptionId::kParts;
      return refuse(refusal, RefusalReason::kPrintWithParts);
    }
    const char* value = option.text + word + 1;
    const size_t value_length = option.length - word - 1;
    switch (id) {
      case OptionId::kPattern:
        if (value_length == 0 && !option.cut && option.lacking == 0) {
          return refuse(refusal, RefusalReason::kEmptyPattern);
        }
        if (!compile_pattern(option, word + 1, character_length,
                             &request->value, refusal)) {
          return false;
        }
        break;
      case OptionId::kAt:
        if (option.cut || option.lacking != 0 ||
            !parse_moment(value, value_length, &request->given)) {
          show(refusal, option.text, option.length);
          return refuse(refusal, RefusalReason::kNoMoment);
        }
        request->source = MomentSource::kGiven;
        break;
      case OptionId::kFile:
        // The path is the system's to read: any character it names files
        // by, so a code page's lack of one is no fault here.
        if (value_length == 0 && !option.cut && option.lacking == 0) {
          return refuse(refusal, RefusalReason::kEmptyPath);
        }
        request->source = MomentSource::kFile;
        request->shown_path_length =
            value_length < kMaxShownLength ? value_length : kMaxShownLength;
        memcpy(request->shown_path, value, request->shown_path_length);
        break;
      case OptionId::kAdd:
        if (option.cut || option.lacking != 0 ||
            !parse_offset(value, value_length, &request->offset)) {
          show(refusal, option.text, option.length);
          return refuse(refusal, RefusalReason::kNoOffset);
        }
        break;
      default:
        break;
    }
    if ((bit & kShapes) != 0) {
      // The shapes' options in the order of ValueShape, after the stamp.
      static_assert(static_cast<int>(ValueShape::kPattern) ==
                            static_cast<int>(OptionId::kPattern) + 1 &&
                        static_cast<int>(ValueShape::kAge) ==
                            static_cast<int>(kLastShapeOption) + 1,
                    "shapes in the order of their options");
      request->value.shape = static_cast<ValueShape>(found + 1);
    }
  }
  request->value.utc = (given & option_bit(OptionId::kUtc)) != 0;
  request->parts = (given & option_bit(OptionId::kParts)) != 0;
  request->print = (given & option_bit(OptionId::kPrint)) != 0;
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

void refuse_option_after_name(const char* text, size_t length,
                              Refusal* refusal) {
  *refusal = Refusal{};
  show(refusal, text, length);
  refusal->reason = RefusalReason::kOptionAfterName;
}

Refusal file_refusal(const Request& request, IoResult result) {
  Refusal refusal = refusal_of(RefusalReason::kFileUnreadable, 0);
  show(&refusal, request.shown_path, request.shown_path_length);
  refusal.code = result;
  return refusal;
}

Arguments arguments_from_wide(const WideArguments& wide, EncodeCharacter encode,
                              CharacterLength character_length) {
  Arguments args{};
  args.count = wide.count;
  OptionText options[kMaxArguments];
  int option_count = 0;
  const WideName* name = nullptr;
  for (int i = 0; i < wide.kept && name == nullptr; ++i) {
    const WideName& argument = wide.arguments[i];
    if (is_option(argument.text, argument.length)) {
      option_of_wide(argument, encode, &options[option_count++]);
    } else {
      name = &argument;
    }
  }
  Refusal refusal{};
  if (name != nullptr) refusal = encode_name(*name, encode, &args.name);
  // The options' faults come first, as they are read first; then an option
  // after the name.
  if (read_options(options, option_count,
                   name != nullptr ? &args.name : nullptr, character_length,
                   &args.request, &args.refusal)) {
    args.refusal = refusal;
    if (name != nullptr && wide.after_name.length > 0) {
      char shown[kMaxShownLength];
      const size_t length =
          encode_text(wide.after_name.text, wide.after_name.length, encode,
                      shown, sizeof shown);
      refuse_option_after_name(shown, length, &args.refusal);
    }
  }
  if (args.request.source == MomentSource::kFile) {
    args.request.file = FilePath{nullptr, wide.path, wide.path_length};
  }
  return args;
}

bool asks_for_usage(const VariableName& name) {
  return is_after_blanks(name, "/?") || is_after_blanks(name, "--help");
}

bool asks_for_version(const VariableName& name) {
  return is_after_blanks(name, "--version");
}

void split_command_line(const char16_t* line, WideArguments* args) {
  args->count = 0;
  args->kept = 0;
  args->after_name.length = 0;
  args->path_length = 0;
  bool named = false;
  const char16_t* p = line;
  for (int token = 0;; ++token) {
    for (;;) {
      while (is_separator(*p)) ++p;
      if (p[0] != u'"' || p[1] != u'"') break;
      p += 2;
    }
    // Up to the name, the arguments are kept; after it, the first that
    // starts as an option does, and /FILE:'s path whole, in path.
    WideName* argument = nullptr;
    if (token > 0 && !named && token <= kMaxArguments) {
      argument = &args->arguments[token - 1];
    } else if (named && args->after_name.length == 0) {
      argument = &args->after_name;
    }
    if (argument != nullptr) {
      argument->length = 0;
      argument->cut = false;
    }
    const bool may_be_path = argument != nullptr && !named &&
                             args->path_length == 0;
    size_t length = 0;
    bool quoted = false;
    for (; *p != u'\0' && (quoted || !is_separator(*p)); ++p) {
      if (*p == u'"') {
        quoted = !quoted;
        continue;
      }
      if (argument != nullptr) {
        if (argument->length < kMaxWideNameLength) {
          argument->text[argument->length++] = *p;
        } else {
          argument->cut = true;
        }
      }
      if (may_be_path && length < kMaxPathUnits - 1) args->path[length] = *p;
      ++length;
    }
    if (length == 0) {
      args->path[args->path_length] = u'\0';
      return;
    }
    if (token == 0) continue;
    ++args->count;
    if (argument == &args->after_name) {
      const char16_t second = argument->length > 1 ? argument->text[1] : 0;
      if (argument->text[0] != u'/' ||
          static_cast<unsigned>((second | 0x20) - 'a') >= 26) {
        argument->length = 0;
      }
    } else if (argument != nullptr) {
      args->kept = token;
      if (!is_option(argument->text, argument->length)) {
        named = true;
      } else if (may_be_path &&
                 is_file_option(argument->text, argument->length)) {
        // The path after "/FILE:", NUL-terminated, at the buffer's start.
        constexpr size_t kWord = 6;
        const size_t units =
            length < kMaxPathUnits - 1 ? length : kMaxPathUnits - 1;
        for (size_t i = kWord; i < units; ++i) {
          args->path[i - kWord] = args->path[i];
        }
        args->path_length = units - kWord;
        args->path[args->path_length] = u'\0';
      }
    }
  }
}

Refusal encode_name(const WideName& wide, EncodeCharacter encode,
                    VariableName* name) {
  *name = VariableName{};
  // Part of a character would join with the '=' after it in the batch line,
  // and the command processor would find no '=' at all: only whole ones.
  bool cut;
  const uint32_t lacking =
      encode_characters(wide.text, wide.length, encode, '\0', name->text,
                        kMaxNameLength, &name->length, &cut);
  return refusal_of(
      lacking != 0 ? RefusalReason::kNotInCodePage : RefusalReason::kNone,
      lacking);
}

size_t encode_text(const char16_t* wide, size_t length, EncodeCharacter encode,
                   char* out, size_t capacity) {
  size_t used;
  bool cut;
  (void)encode_characters(wide, length, encode, '?', out, capacity, &used,
                          &cut);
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

Refusal check_name(const VariableName& name, bool parts,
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
    default: {
      // SET takes the name up to the first '=': each part's line would set
      // that name again, and its suffix would go into the value.
      const bool equals =
          parts && memchr(name.text, '=', name.length) != nullptr;
      Refusal refusal = refusal_of(
          equals ? RefusalReason::kPartsWithEquals : RefusalReason::kNone, 0);
      refusal.option = OptionId::kParts;
      return refusal;
    }
  }
}

size_t format_refusal(const Refusal& refusal, char* out) {
  // Each reason's message, in order, each ended by NUL; the control bytes
  // stand for the refusal's fields.
  // \1: where the character is; \2: its code; \3: the byte; \4: the code
  // point; \5: the code page; \6: the argument shown; \7: the option; \10:
  // the earlier option; \11: the tokens; \12: "variable name", shared;
  // \13: kMaxValueLength; \14 and \15: the first and last years; \16: the
  // failure report's message of the code.
  static constexpr char kMessages[] =
      "\0"
      "unsafe character '\3'\1\0"
      "unsafe control character (code \2)\1\0"
      "\12 starts with '\3', which SET reads as a switch\0"
      "\12 starts with '\3', which SET skips as a delimiter\0"
      "\12 holds only blanks\0"
      "character \4\1 is not in code page \5\0"
      "unknown option '\6'\0"
      "'\17' needs ':' and \20\0"
      "'/F:' has an empty pattern\0"
      "\7 takes no value\0"
      "\7 is given twice\0"
      "\7 cannot go with \10\0"
      "\0"  // kPrintWithParts: the message before, kTwoShapes's
      "'/PRINT' takes no name, but '\6' follows it\0"
      "no name after \7, and no /PRINT\0"
      "'\6' in /F: is no token:\11\0"
      "'\6' after 'hh' in /F: is the month; minutes are 'nn'\0"
      "/F: makes a value over \13 bytes\0"
      "a quote in /F: is not closed\0"
      "'\6' is no moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS or "
      "wmic's shape\0"
      "'\6' is no offset: terms such as -1D or +2W-3H, units Y M W D H N S\0"
      "'/FILE:' has an empty path\0"
      "\0"  // kTwoMoments: kTwoShapes's
      "'\6' follows the name; options go before it\0"
      "\7 cannot go with '=' in the \12\0"
      "the moment lies outside the years \14 to \15\0"
      "cannot read the time of '\6': \16\0";
  static_assert(count_of_texts(kMessages, sizeof kMessages - 1) ==
                    static_cast<size_t>(RefusalReason::kFileUnreadable) + 1,
                "a message for each reason");
  size_t at = append_text(out, 0, "Quorvanta: ");
  const char* p = kMessages;
  auto reason = static_cast<size_t>(refusal.reason);
  if (refusal.reason == RefusalReason::kPrintWithParts ||
      refusal.reason == RefusalReason::kTwoMoments) {
    reason = static_cast<size_t>(RefusalReason::kTwoShapes);
  }
  for (; reason > 0; --reason) p += strlen(p) + 1;
  for (; *p != '\0'; ++p) {
    switch (*p) {
      case '\1':
        at = append_text(out, at, " in ");
        if (refusal.in_pattern) {
          at = append_text(out, at, "/F:");
          break;
        }
        [[fallthrough]];
      case '\12':
        at = append_text(out, at, "variable name");
        break;
      case '\2':
      case '\5':
        at = append_decimal(
            out, at,
            static_cast<int32_t>(*p == '\2' ? refusal.character
                                            : refusal.code_page));
        break;
      case '\13':
        at = append_decimal(out, at, static_cast<int32_t>(kMaxValueLength));
        break;
      case '\14':
      case '\15':
        at = append_decimal(out, at, *p == '\14' ? kFirstYear : kLastYear);
        break;
      case '\16':
        at = append_failure_message(out, at, refusal.code);
        break;
      case '\17':
      case '\20': {
        // The option's word, or its value's in lower case after "a" or
        // "an": /F:PATTERN gives '/F' and "a pattern".
        const char* name = kOptions[static_cast<size_t>(refusal.option)].name;
        const char* colon = strchr(name, ':');
        if (*p == '\17') {
          at = append_text(out, at, name, static_cast<size_t>(colon - name));
          break;
        }
        const bool vowel = strchr("AEIOU", colon[1]) != nullptr;
        at = append_text(out, at, vowel ? "an " : "a ");
        for (const char* c = colon + 1; *c != '\0'; ++c) {
          out[at++] = static_cast<char>(*c | 0x20);
        }
        break;
      }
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
  for (; *help != '\0'; ++help) {
    if (*help != '\1') {
      out[at++] = *help;
      continue;
    }
    for (size_t i = 0; i < kPartCount; ++i) {
      if (i > 0) out[at++] = ' ';
      at = append_text(out, at, kParts[i].suffix);
    }
  }
  return at;
}
