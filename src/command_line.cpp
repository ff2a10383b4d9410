// The variable name: how it is found on the command line and when it is
// refused.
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
  return Refusal{reason, character, 0};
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

}  // namespace

Arguments arguments_from_vector(int argc, const char* const* argv) {
  Arguments args{};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0') continue;
    if (args.count++ == 0) args.name = name_of_argument(argv[i]);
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
  const char16_t* p = line;
  for (int token = 0;; ++token) {
    for (;;) {
      while (is_separator(*p)) ++p;
      if (p[0] != u'"' || p[1] != u'"') break;
      p += 2;
    }
    size_t length = 0;
    bool quoted = false;
    for (; *p != u'\0' && (quoted || !is_separator(*p)); ++p) {
      if (*p == u'"') {
        quoted = !quoted;
        continue;
      }
      if (token == 1 && args.name.length < kMaxWideNameLength) {
        args.name.text[args.name.length++] = *p;
      }
      ++length;
    }
    if (length == 0) return args;
    if (token > 0) ++args.count;
  }
}

Refusal encode_name(const WideName& wide, EncodeCharacter encode,
                    VariableName* name) {
  *name = VariableName{};
  for (size_t at = 0; at < wide.length && name->length < kMaxNameLength;) {
    const WideCharacter character = character_at(wide.text, at, wide.length);
    char bytes[kMaxCharacterBytes];
    const size_t size = encode(wide.text + at, character.units, bytes);
    if (size == 0) {
      return refusal_of(RefusalReason::kNotInCodePage, character.code_point);
    }
    // Part of a character would join with the '=' after it in the batch
    // line, and the command processor would find no '=' at all.
    if (size > kMaxNameLength - name->length) break;
    name->length = append_text(name->text, name->length, bytes, size);
    at += character.units;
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
  switch (refusal.reason) {
    case RefusalReason::kNone:
      break;
    case RefusalReason::kOperator:
      at = append_text(out, at, "unsafe character '");
      out[at++] = byte;
      at = append_text(out, at, "' in variable name");
      break;
    case RefusalReason::kControl:
      at = append_text(out, at, "unsafe control character (code ");
      at = append_decimal(out, at, static_cast<int32_t>(refusal.character));
      at = append_text(out, at, ") in variable name");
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
      at = append_text(out, at, " in variable name is not in code page ");
      at = append_decimal(out, at, static_cast<int32_t>(refusal.code_page));
      break;
  }
  return append_text(out, at, "\r\n");
}
