// What the command line's tests share: the arguments read on either road,
// code pages of the tests' own, and the texts of what was read.
#ifndef QUORVANTA_TESTS_COMMAND_LINE_FIXTURE_H_
#define QUORVANTA_TESTS_COMMAND_LINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

inline std::string text_of(const VariableName& name) {
  return std::string(name.text, name.length);
}

inline std::u16string text_of(const WideName& name) {
  return std::u16string(name.text, name.length);
}

// Bytes 0x81 to 0x9F start a two-byte character, as in a double-byte code page.
inline bool test_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

inline bool no_lead_byte(unsigned char) { return false; }

// The CharacterLength of test_lead_byte's code page.
inline size_t test_character_length(const unsigned char* text,
                             const unsigned char* end) {
  return test_lead_byte(*text) && end - text > 1 ? 2 : 1;
}

// The CharacterLength of UTF-8 text, for well-formed text.
inline size_t utf8_character_length(const unsigned char* text,
                             const unsigned char* end) {
  const size_t length = *text < 0xC2 ? 1 : *text < 0xE0 ? 2 : *text < 0xF0 ? 3 : 4;
  return static_cast<size_t>(end - text) < length ? 1 : length;
}

// UTF-8, except that it lacks the euro sign and, as Windows does, any lone
// surrogate.
inline size_t encode_utf8_without_euro(const char16_t* character, size_t units,
                                char* out) {
  char32_t c = character[0];
  if (units == 2) c = 0x10000 + ((c - 0xD800) << 10) + (character[1] - 0xDC00);
  if (c == U'\u20AC' || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// A double-byte code page of the test's own: ASCII as it is; the year, month
// and day kanji, whose second bytes are 'N', '|' and 'y'; and no other
// character.
inline size_t encode_test_double_byte(const char16_t* character, size_t units,
                               char* out) {
  if (units != 1) return 0;
  const char16_t c = character[0];
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  const char* bytes = c == u'\u5E74'   ? "\x94N"
                      : c == u'\u6708' ? "\x8C|"
                      : c == u'\u65E5' ? "\x93y"
                                       : nullptr;
  if (bytes == nullptr) return 0;
  out[0] = bytes[0];
  out[1] = bytes[1];
  return 2;
}

// The arguments of argv, after the program's name.
inline Arguments arguments_of(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quorvanta"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return arguments_from_vector(static_cast<int>(argv.size()), argv.data());
}

// The command line "q" and arguments, read on the wide road.
inline Arguments wide_arguments_of(const std::u16string& arguments,
                            EncodeCharacter encode,
                            CharacterLength character_length) {
  static WideArguments wide;
  split_command_line((u"q " + arguments).c_str(), &wide);
  return arguments_from_wide(wide, encode, character_length);
}

inline std::string message_of(const Refusal& refusal) {
  char out[kMaxRefusalLength];
  const size_t size = format_refusal(refusal, out);
  EXPECT_LE(size, kMaxRefusalLength);
  return std::string(out, size);
}

// The compiled pattern with each token's byte written as its letters in
// braces: {yyyy}.
inline std::string pattern_of(const ValueFormat& format) {
  std::string text;
  for (size_t i = 0; i < format.pattern_length; ++i) {
    const auto byte = static_cast<unsigned char>(format.pattern[i]);
    if (byte >= 1 && byte <= kTokenCount) {
      text += std::string("{") + kTokens[byte - 1].text + "}";
    } else {
      text += format.pattern[i];
    }
  }
  return text;
}

inline VariableName name_of(const std::string& text) {
  VariableName name{};
  name.length = text.size();
  text.copy(name.text, name.length);
  return name;
}

struct NameCase {
  std::string name;
  RefusalReason reason;
  uint32_t character;
};

inline void expect_check_name(const std::vector<NameCase>& cases,
                       bool (*is_lead_byte)(unsigned char)) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Refusal refusal = check_name(name_of(c.name), false, is_lead_byte);
    EXPECT_EQ(c.reason, refusal.reason);
    EXPECT_EQ(c.character, refusal.character);
  }
}

#endif  // QUORVANTA_TESTS_COMMAND_LINE_FIXTURE_H_
