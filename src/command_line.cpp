// The variable name: how it is found on the command line and when it is
// refused.
#include "command_line.h"

#include "byte_text.h"

namespace {

void append_to_name(VariableName* name, char byte) {
  if (name->length < kMaxNameLength) name->text[name->length++] = byte;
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
    if (args.count++ == 0) {
      for (const char* p = argv[i]; *p != '\0'; ++p)
        append_to_name(&args.name, *p);
    }
  }
  return args;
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
  size_t at = 0;
  while (at < wide.length && name->length < kMaxNameLength) {
    const char16_t* character = wide.text + at;
    const bool pair = at + 1 < wide.length && character[0] >= 0xD800 &&
                      character[0] <= 0xDBFF && character[1] >= 0xDC00 &&
                      character[1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    char bytes[kMaxCharacterBytes];
    const size_t size = encode(character, units, bytes);
    if (size == 0) {
      const uint32_t code_point = pair ? 0x10000 +
                                             ((character[0] - 0xD800u) << 10) +
                                             (character[1] - 0xDC00u)
                                       : character[0];
      return refusal_of(RefusalReason::kNotInCodePage, code_point);
    }
    for (size_t i = 0; i < size; ++i) append_to_name(name, bytes[i]);
    at += units;
  }
  return refusal_of(RefusalReason::kNone, 0);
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
  size_t first = 0;
  while (first < name.length && name.text[first] == ' ') ++first;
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
