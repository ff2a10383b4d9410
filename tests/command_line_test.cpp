// Tests of how the variable name is found on the command line and refused.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string text_of(const VariableName& name) {
  return std::string(name.text, name.length);
}

std::u16string text_of(const WideName& name) {
  return std::u16string(name.text, name.length);
}

// Bytes 0x81 to 0x9F start a two-byte character, as in a double-byte code page.
bool test_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

bool no_lead_byte(unsigned char) { return false; }

// UTF-8, except that it lacks the euro sign and, as Windows does, any lone
// surrogate.
size_t encode_utf8_without_euro(const char16_t* character, size_t units,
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
size_t encode_test_double_byte(const char16_t* character, size_t units,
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
Arguments arguments_of(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quorvanta"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return arguments_from_vector(static_cast<int>(argv.size()), argv.data());
}

// The command line "q" and arguments, read on the wide road.
Arguments wide_arguments_of(const std::u16string& arguments,
                            EncodeCharacter encode,
                            bool (*is_lead_byte)(unsigned char)) {
  const WideArguments wide = split_command_line((u"q " + arguments).c_str());
  return arguments_from_wide(wide, encode, is_lead_byte);
}

std::string message_of(const Refusal& refusal) {
  char out[kMaxRefusalLength];
  const size_t size = format_refusal(refusal, out);
  EXPECT_LE(size, kMaxRefusalLength);
  return std::string(out, size);
}

// The compiled pattern with each token's byte written as {n}.
std::string pattern_of(const ValueFormat& format) {
  std::string text;
  for (size_t i = 0; i < format.pattern_length; ++i) {
    const auto byte = static_cast<unsigned char>(format.pattern[i]);
    if (byte >= 1 && byte <= 9) {
      text += "{" + std::to_string(byte) + "}";
    } else {
      text += format.pattern[i];
    }
  }
  return text;
}

VariableName name_of(const std::string& text) {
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

void expect_check_name(const std::vector<NameCase>& cases,
                       bool (*is_lead_byte)(unsigned char)) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Refusal refusal = check_name(name_of(c.name), is_lead_byte);
    EXPECT_EQ(c.reason, refusal.reason);
    EXPECT_EQ(c.character, refusal.character);
  }
}

}  // namespace

TEST(ArgumentsFromVector, FirstNonEmptyArgumentCutTo40Bytes) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int count;
    std::string name;
  };
  const std::string long_name(45, 'L');
  const std::string n37(37, 'N'), n38(38, 'N'), n39(39, 'N');
  const Case cases[] = {
      {"no argument", {"quorvanta"}, 0, ""},
      {"a lone empty one", {"quorvanta", ""}, 0, ""},
      {"only empty ones", {"quorvanta", "", ""}, 0, ""},
      {"one name", {"quorvanta", "BUILDSTAMP"}, 1, "BUILDSTAMP"},
      {"empty before the name", {"quorvanta", "", "FOO"}, 1, "FOO"},
      {"second argument ignored", {"quorvanta", "A", "B"}, 2, "A"},
      {"blank and equals kept", {"quorvanta", "MY VAR=1"}, 1, "MY VAR=1"},
      {"45 bytes cut to 40",
       {"quorvanta", long_name},
       1,
       long_name.substr(0, 40)},
      // The cut keeps whole UTF-8 characters.
      {"two-byte character at bytes 40 and 41 left out",
       {"quorvanta", n39 + "\xC3\xA9"},
       1,
       n39},
      {"two-byte character ending at byte 40 kept",
       {"quorvanta", n38 + "\xC3\xA9X"},
       1,
       n38 + "\xC3\xA9"},
      {"three-byte character at bytes 39 to 41 left out",
       {"quorvanta", n38 + "\xE2\x82\xAC"},
       1,
       n38},
      {"four-byte character at bytes 38 to 41 left out",
       {"quorvanta", n37 + "\xF0\x9F\x98\x80"},
       1,
       n37},
      // Bytes that are not UTF-8 are kept as given.
      {"invalid before the cut",
       {"quorvanta", "\xFF" + n38 + "\xC3\xA9"},
       1,
       "\xFF" + n38 + "\xC3"},
      {"no continuation byte after the cut",
       {"quorvanta", n39 + "\xC3X"},
       1,
       n39 + "\xC3"},
      {"overlong form at the cut",
       {"quorvanta", n39 + "\xE0\x80\x80"},
       1,
       n39 + "\xE0"},
      {"overlong two-byte form at the cut",
       {"quorvanta", n39 + "\xC0\x80"},
       1,
       n39 + "\xC0"},
      {"no second continuation byte after the cut",
       {"quorvanta", n38 + "\xE2\x82X"},
       1,
       n38 + "\xE2\x82"},
      {"exactly 40 bytes, ending in a lead byte",
       {"quorvanta", n39 + "\xC3"},
       1,
       n39 + "\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const char*> argv;
    for (const std::string& argument : c.argv) argv.push_back(argument.c_str());
    const Arguments args =
        arguments_from_vector(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.name));
  }
}

TEST(SplitCommandLine, SystemRulesNotTheCRuntimes) {
  struct Case {
    const char16_t* line;
    int count;
    std::u16string name;
  };
  const Case cases[] = {
      {u"", 0, u""},
      {u"quorvanta.exe", 0, u""},
      {u"quorvanta.exe BUILDSTAMP", 1, u"BUILDSTAMP"},
      {u"\"C:\\Program Files\\q.exe\" BUILDSTAMP", 1, u"BUILDSTAMP"},
      {u"q \"\"", 0, u""},
      {u"q \"\" FOO", 1, u"FOO"},
      {u"q \"\"\"\"FOO", 1, u"FOO"},
      {u"q \"MY VAR\"", 1, u"MY VAR"},
      {u"q MY\" \"VAR", 1, u"MY VAR"},
      // No escape character: the backslash stays and the quote opens a stretch.
      {u"q A\\\"B C\"", 1, u"A\\B C"},
      {u"q \"open to the end", 1, u"open to the end"},
      {u"q\tTAB\tSECOND", 2, u"TAB"},
      {u"   q    LEADING  ", 1, u"LEADING"},
      {u"q \x01\x1F"
       u"CTRL",
       1, u"CTRL"},
      // Inside double quotes control units are part of the token, as blanks
      // are: the name check refuses them later.
      {u"q \"X\tY\"", 1, u"X\tY"},
      {u"q \"\x01\x1F\"A B", 2,
       u"\x01\x1F"
       u"A"},
      {u"q X\"\n\"Y Z", 2, u"X\nY"},
      {u"q A B C", 3, u"A"},
      // Counting stops at the first empty token: a quote left open at the end.
      {u"q A \"", 1, u"A"},
      // Units whose low byte is a blank or a quote are ordinary characters.
      {u"q caf\u00E9 \u2020X\u2022Y", 2, u"caf\u00E9"},
      {u"q \u2020X\u2022Y", 1, u"\u2020X\u2022Y"},
      {u"q \U0001F600", 1, u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.line)));
    const WideArguments args = split_command_line(c.line);
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.arguments[0]));
  }
}

TEST(SplitCommandLine, KeepsTheUnitsThatCanReachTheName) {
  const std::u16string long_name(100, u'L');
  const WideArguments args = split_command_line((u"q " + long_name).c_str());
  EXPECT_EQ(1, args.count);
  EXPECT_EQ(long_name.substr(0, kMaxWideNameLength),
            text_of(args.arguments[0]));
}

TEST(SplitCommandLine, KeepsTheArgumentsThatCanBeRead) {
  struct Case {
    const char16_t* line;
    int count;
    std::vector<std::u16string> kept;
  };
  const Case cases[] = {
      {u"q", 0, {}},
      {u"q /ISO NAME", 2, {u"/ISO", u"NAME"}},
      {u"q /F:\"yyyy mm\" /UTC /PARTS NAME",
       4,
       {u"/F:yyyy mm", u"/UTC", u"/PARTS", u"NAME"}},
      // A fourth option is a fault whatever follows it.
      {u"q /A /B /C /D /E NAME", 6, {u"/A", u"/B", u"/C", u"/D"}},
      {u"q /ISO \"\" NAME", 2, {u"/ISO", u"NAME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.line)));
    const WideArguments args = split_command_line(c.line);
    EXPECT_EQ(c.count, args.count);
    ASSERT_EQ(static_cast<int>(c.kept.size()), args.kept);
    for (int i = 0; i < args.kept; ++i) {
      EXPECT_EQ(c.kept[i], text_of(args.arguments[i]));
    }
  }
}

TEST(EncodeName, CharacterByCharacterCutTo40Bytes) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string name;
    uint32_t refused;  // The character refused, or 0.
  };
  const std::string n37(37, 'N'), n38(38, 'N'), n39(39, 'N');
  const std::u16string w37(37, u'N'), w38(38, u'N'), w39(39, u'N');
  const Case cases[] = {
      {"ASCII as it is", u"BUILDSTAMP", "BUILDSTAMP", 0},
      {"two bytes", u"caf\u00E9", "caf\xC3\xA9", 0},
      {"a surrogate pair is one character", u"X\U0001F600", "X\xF0\x9F\x98\x80",
       0},
      {"a character the code page lacks", u"PRICE\u20AC", "", 0x20AC},
      {"a lone high surrogate",
       u"X\xD83D"
       u"Y",
       "", 0xD83D},
      {"a lone low surrogate", u"X\xDE00", "", 0xDE00},
      // The cut keeps whole characters, and nothing after the first that
      // does not fit.
      {"two-byte character at bytes 40 and 41 left out", w39 + u"\u00E9X", n39,
       0},
      {"two-byte character ending at byte 40 kept", w38 + u"\u00E9X",
       n38 + "\xC3\xA9", 0},
      {"four-byte character at bytes 38 to 41 left out", w37 + u"\U0001F600",
       n37, 0},
      {"a lacking character beyond the cut is never written", w39 + u"N\u20AC",
       n39 + "N", 0},
      {"a lacking character inside the cut", w39 + u"\u20AC", "", 0x20AC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WideName wide{};
    wide.length = c.wide.size();
    c.wide.copy(wide.text, wide.length);
    VariableName name;
    const Refusal refusal = encode_name(wide, encode_utf8_without_euro, &name);
    if (c.refused == 0) {
      EXPECT_EQ(RefusalReason::kNone, refusal.reason);
      EXPECT_EQ(c.name, text_of(name));
    } else {
      EXPECT_EQ(RefusalReason::kNotInCodePage, refusal.reason);
      EXPECT_EQ(c.refused, refusal.character);
    }
  }
}

TEST(EncodeText, WholeCharactersWithAQuestionMarkForWhatIsLacking) {
  struct Case {
    std::u16string wide;
    size_t capacity;
    std::string text;
  };
  const Case cases[] = {
      {u"quorvanta.exe", 260, "quorvanta.exe"},
      {u"caf\u00E9.exe", 260, "caf\xC3\xA9.exe"},
      {u"\u20AC\U0001F600.exe", 260, "?\xF0\x9F\x98\x80.exe"},
      {u"X\xDE00.exe", 260, "X?.exe"},
      {u"caf\u00E9", 4, "caf"},
      {u"caf\u00E9", 5, "caf\xC3\xA9"},
      {u"\u20AC\u20AC", 1, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.wide));
    char out[260];
    const size_t size = encode_text(c.wide.data(), c.wide.size(),
                                    encode_utf8_without_euro, out, c.capacity);
    EXPECT_EQ(c.text, std::string(out, size));
  }
}

TEST(AsksForUsage, OnlyHelpOrVersionAloneAfterBlanks) {
  struct Case {
    std::string name;
    bool usage;
    bool version;
  };
  const Case cases[] = {
      {"/?", true, false},          {"  /?", true, false},
      {"/? ", false, false},        {"/?X", false, false},
      {"//?", false, false},        {"/", false, false},
      {"?", false, false},          {"X/?", false, false},
      {"/X", false, false},         {"--help", true, false},
      {"  --help", true, false},    {"--help ", false, false},
      {"--helpX", false, false},    {"--hel", false, false},
      {"-h", false, false},         {"--HELP", false, false},
      {"---help", false, false},    {"--version", false, true},
      {"  --version", false, true}, {"--version ", false, false},
      {"--versions", false, false}, {"--versio", false, false},
      {"-v", false, false},         {"--VERSION", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.usage, asks_for_usage(name_of(c.name)));
    EXPECT_EQ(c.version, asks_for_version(name_of(c.name)));
  }
}

TEST(CodePageConversion, NoLookAlikesWhereverTheCodePageAllowsTheAsking) {
  struct Case {
    uint32_t code_page;
    bool no_best_fit, report_default, reject_invalid, check_round_trip;
  };
  const Case cases[] = {
      {437, true, true, false, false},     // OEM United States
      {850, true, true, false, false},     // OEM Western Europe
      {1252, true, true, false, false},    // ANSI Western Europe
      {932, true, true, false, false},     // Shift JIS, double-byte
      {65001, false, false, true, false},  // UTF-8
      {54936, false, false, true, false},  // GB18030
      {50220, false, false, false, true},  // ISO 2022 Japanese
      {57004, false, false, false, true},  // ISCII Tamil
      {65000, false, false, false, true},  // UTF-7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    const CodePageConversion conversion = code_page_conversion(c.code_page);
    EXPECT_EQ(c.no_best_fit, conversion.no_best_fit);
    EXPECT_EQ(c.report_default, conversion.report_default);
    EXPECT_EQ(c.reject_invalid, conversion.reject_invalid);
    EXPECT_EQ(c.check_round_trip, conversion.check_round_trip);
  }
}

TEST(CheckName, WhatSetWouldNotTakeAsTheName) {
  expect_check_name(
      {
          {"BUILDSTAMP", RefusalReason::kNone, 0},
          {"MY VAR", RefusalReason::kNone, 0},
          {"A=B", RefusalReason::kNone, 0},
          {"caf\xC3\xA9", RefusalReason::kNone, 0},
          // Operators and control bytes anywhere.
          {"X&del /q *.*", RefusalReason::kOperator, '&'},
          {"X|more", RefusalReason::kOperator, '|'},
          {"X<in", RefusalReason::kOperator, '<'},
          {"X>out.txt", RefusalReason::kOperator, '>'},
          {"X^", RefusalReason::kOperator, '^'},
          {"X%PATH%", RefusalReason::kOperator, '%'},
          {"X\"Y", RefusalReason::kOperator, '"'},
          {"X\tY", RefusalReason::kControl, 9},
          {"X\x01", RefusalReason::kControl, 1},
          {"X\x1F", RefusalReason::kControl, 31},
          {"X\x7F", RefusalReason::kControl, 127},
          {"A&B|C", RefusalReason::kOperator, '&'},
          {"/A&B", RefusalReason::kOperator, '&'},
          // What SET reads first, after its blanks.
          {"/A MYV=7,X", RefusalReason::kSwitch, '/'},
          {"/P X", RefusalReason::kSwitch, '/'},
          {"/?", RefusalReason::kSwitch, '/'},
          {"  /A X", RefusalReason::kSwitch, '/'},
          {",MYV", RefusalReason::kDelimiter, ','},
          {";MYV", RefusalReason::kDelimiter, ';'},
          {"=MYV", RefusalReason::kDelimiter, '='},
          {" ;MYV", RefusalReason::kDelimiter, ';'},
          {" ", RefusalReason::kOnlyBlanks, 0},
          {"   ", RefusalReason::kOnlyBlanks, 0},
          // The same bytes later on, and blanks before an ordinary byte.
          {"  LEAD", RefusalReason::kNone, 0},
          {"A/B", RefusalReason::kNone, 0},
          {"X /A", RefusalReason::kNone, 0},
          {"A,B;C=D", RefusalReason::kNone, 0},
          {"LEAD  ", RefusalReason::kNone, 0},
      },
      no_lead_byte);
}

TEST(CheckName, TrailByteBelongsToItsCharacter) {
  expect_check_name(
      {
          // A trail byte that looks like an operator is part of its character.
          {"A\x83|", RefusalReason::kNone, 0},
          {"\x81^X", RefusalReason::kNone, 0},
          // Outside the lead range the same byte is the operator.
          {"A\xA1|", RefusalReason::kOperator, '|'},
          {"A\x83||", RefusalReason::kOperator, '|'},
      },
      test_lead_byte);
}

TEST(FormatRefusal, SaysWhyInOneLine) {
  struct Case {
    Refusal refusal;
    const char* text;
  };
  const Case cases[] = {
      {{RefusalReason::kOperator, '&', 0},
       "Quorvanta: unsafe character '&' in variable name\r\n"},
      {{RefusalReason::kOperator, '"', 0},
       "Quorvanta: unsafe character '\"' in variable name\r\n"},
      {{RefusalReason::kControl, 9, 0},
       "Quorvanta: unsafe control character (code 9) in variable name\r\n"},
      {{RefusalReason::kControl, 127, 0},
       "Quorvanta: unsafe control character (code 127) in variable name\r\n"},
      {{RefusalReason::kSwitch, '/', 0},
       "Quorvanta: variable name starts with '/', which SET reads as a "
       "switch\r\n"},
      {{RefusalReason::kDelimiter, ';', 0},
       "Quorvanta: variable name starts with ';', which SET skips as a "
       "delimiter\r\n"},
      {{RefusalReason::kOnlyBlanks, 0, 0},
       "Quorvanta: variable name holds only blanks\r\n"},
      {{RefusalReason::kNotInCodePage, 0x20AC, 437},
       "Quorvanta: character U+20AC in variable name is not in code page "
       "437\r\n"},
      {{RefusalReason::kNotInCodePage, 0xE9, 1252},
       "Quorvanta: character U+00E9 in variable name is not in code page "
       "1252\r\n"},
      {{RefusalReason::kNotInCodePage, 0x10FFFF, 65001},
       "Quorvanta: character U+10FFFF in variable name is not in code page "
       "65001\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[kMaxRefusalLength];
    const size_t size = format_refusal(c.refusal, out);
    ASSERT_LE(size, kMaxRefusalLength);
    EXPECT_EQ(c.text, std::string(out, size));
  }
}

TEST(ArgumentsFromVector, OptionsBeforeTheName) {
  struct Case {
    std::vector<std::string> argv;
    int count;
    std::string name;
    ValueShape shape;
    bool utc, parts, print;
  };
  const auto kStamp = ValueShape::kStamp;
  const auto kIso = ValueShape::kIso;
  const auto kWmic = ValueShape::kWmic;
  const auto kPattern = ValueShape::kPattern;
  const Case cases[] = {
      {{"NAME"}, 1, "NAME", kStamp, false, false, false},
      {{"/ISO", "NAME"}, 2, "NAME", kIso, false, false, false},
      {{"/iso", "NAME"}, 2, "NAME", kIso, false, false, false},
      {{"/Wmic", "/uTc", "NAME"}, 3, "NAME", kWmic, true, false, false},
      {{"/UTC", "NAME"}, 2, "NAME", kStamp, true, false, false},
      {{"/F:yy", "/PARTS", "/UTC", "NAME"},
       4,
       "NAME",
       kPattern,
       true,
       true,
       false},
      {{"/f:yy", "NAME"}, 2, "NAME", kPattern, false, false, false},
      {{"/PRINT"}, 1, "", kStamp, false, false, true},
      {{"/print", "/ISO", "/UTC"}, 3, "", kIso, true, false, true},
      // Empty arguments do not count, and nothing after the name is read.
      {{"", "/ISO", "", "NAME", "/X", "/Y"},
       4,
       "NAME",
       kIso,
       false,
       false,
       false},
      {{"NAME", "/ISO"}, 2, "NAME", kStamp, false, false, false},
      // An argument that is not '/' and a word of letters is the name, for
      // check_name to refuse: "/?" and "--help" ask for the usage there.
      {{"/ISO", "/?"}, 2, "/?", kIso, false, false, false},
      {{"/A MYV=7,X"}, 1, "/A MYV=7,X", kStamp, false, false, false},
      {{"/ISO", "/P MYV"}, 2, "/P MYV", kIso, false, false, false},
      {{"/ISO5"}, 1, "/ISO5", kStamp, false, false, false},
      {{" /ISO"}, 1, " /ISO", kStamp, false, false, false},
      {{"/"}, 1, "/", kStamp, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    const Arguments args = arguments_of(c.argv);
    EXPECT_EQ(RefusalReason::kNone, args.refusal.reason)
        << message_of(args.refusal);
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.name));
    EXPECT_EQ(c.shape, args.request.value.shape);
    EXPECT_EQ(c.utc, args.request.value.utc);
    EXPECT_EQ(c.parts, args.request.parts);
    EXPECT_EQ(c.print, args.request.print);
  }
}

TEST(ArgumentsFromVector, EachFaultOfTheOptionsInOneLine) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {{"/X", "NAME"}, "Quorvanta: unknown option '/X'\r\n"},
      {{"/X"}, "Quorvanta: unknown option '/X'\r\n"},
      {{"/UCT", "NAME"}, "Quorvanta: unknown option '/UCT'\r\n"},
      {{"/ISO", "/PRIN"}, "Quorvanta: unknown option '/PRIN'\r\n"},
      {{"/FF:yy", "NAME"}, "Quorvanta: unknown option '/FF'\r\n"},
      {{"/X:a&b", "NAME"}, "Quorvanta: unknown option '/X'\r\n"},
      {{"/" + std::string(60, 'Q'), "NAME"},
       "Quorvanta: unknown option '/" + std::string(39, 'Q') + "'\r\n"},
      {{"/F", "NAME"}, "Quorvanta: '/F' needs ':' and a pattern\r\n"},
      {{"/F:", "NAME"}, "Quorvanta: '/F:' has an empty pattern\r\n"},
      {{"/ISO:", "NAME"}, "Quorvanta: '/ISO' takes no value\r\n"},
      {{"/utc:1", "NAME"}, "Quorvanta: '/UTC' takes no value\r\n"},
      {{"/ISO", "/WMIC", "NAME"},
       "Quorvanta: '/WMIC' cannot go with '/ISO'\r\n"},
      {{"/F:yy", "/ISO", "NAME"}, "Quorvanta: '/ISO' cannot go with '/F:'\r\n"},
      {{"/WMIC", "/F:yy", "NAME"},
       "Quorvanta: '/F:' cannot go with '/WMIC'\r\n"},
      {{"/ISO", "/iso", "NAME"}, "Quorvanta: '/ISO' is given twice\r\n"},
      {{"/F:yy", "/F:dd", "NAME"}, "Quorvanta: '/F:' is given twice\r\n"},
      {{"/UTC", "/PARTS", "/UTC", "NAME"},
       "Quorvanta: '/UTC' is given twice\r\n"},
      {{"/PRINT", "/PARTS"}, "Quorvanta: '/PRINT' cannot go with '/PARTS'\r\n"},
      {{"/PARTS", "/PRINT", "NAME"},
       "Quorvanta: '/PRINT' cannot go with '/PARTS'\r\n"},
      {{"/PRINT", "NAME"},
       "Quorvanta: '/PRINT' takes no name, but 'NAME' follows it\r\n"},
      {{"/PRINT", "X\tY"},
       "Quorvanta: '/PRINT' takes no name, but 'X?Y' follows it\r\n"},
      {{"/ISO"}, "Quorvanta: no name after '/ISO', and no /PRINT\r\n"},
      {{"/ISO", "/UTC"}, "Quorvanta: no name after '/UTC', and no /PRINT\r\n"},
      {{"/F:yy", ""}, "Quorvanta: no name after '/F:', and no /PRINT\r\n"},
      // Three options at most go together: the fourth is a fault.
      {{"/ISO", "/UTC", "/PARTS", "/PRINT", "NAME"},
       "Quorvanta: '/PRINT' cannot go with '/PARTS'\r\n"},
      // The first fault is the one told.
      {{"/X", "/ISO", "/ISO"}, "Quorvanta: unknown option '/X'\r\n"},
      {{"/F:yyy", "/F:"},
       "Quorvanta: 'yyy' in /F: is no token: yyyy yy mm "
       "dd hh nn ss zzz w\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    EXPECT_EQ(c.message, message_of(arguments_of(c.argv).refusal));
  }
}

TEST(ArgumentsFromVector, EachFaultOfAPattern) {
  const std::string no_token =
      "' in /F: is no token: yyyy yy mm dd hh nn ss zzz "
      "w\r\n";
  const std::string month =
      "' after 'hh' in /F: is the month; minutes are 'nn'\r\n";
  struct Case {
    std::string pattern;
    std::string message;
  };
  const Case cases[] = {
      {"a&b", "Quorvanta: unsafe character '&' in /F:\r\n"},
      {"a|b", "Quorvanta: unsafe character '|' in /F:\r\n"},
      {"<", "Quorvanta: unsafe character '<' in /F:\r\n"},
      {">", "Quorvanta: unsafe character '>' in /F:\r\n"},
      {"^", "Quorvanta: unsafe character '^' in /F:\r\n"},
      {"%yy%", "Quorvanta: unsafe character '%' in /F:\r\n"},
      {"\"", "Quorvanta: unsafe character '\"' in /F:\r\n"},
      {"yy\tdd", "Quorvanta: unsafe control character (code 9) in /F:\r\n"},
      {"\x01", "Quorvanta: unsafe control character (code 1) in /F:\r\n"},
      {"\x7F", "Quorvanta: unsafe control character (code 127) in /F:\r\n"},
      {"y", "Quorvanta: 'y" + no_token},
      {"yyy", "Quorvanta: 'yyy" + no_token},
      {"YyYyY", "Quorvanta: 'YyYyY" + no_token},
      {"m", "Quorvanta: 'm" + no_token},
      {"mmm", "Quorvanta: 'mmm" + no_token},
      {"d", "Quorvanta: 'd" + no_token},
      {"ddd", "Quorvanta: 'ddd" + no_token},
      {"h", "Quorvanta: 'h" + no_token},
      {"n", "Quorvanta: 'n" + no_token},
      {"s", "Quorvanta: 's" + no_token},
      {"z", "Quorvanta: 'z" + no_token},
      {"zz", "Quorvanta: 'zz" + no_token},
      {"zzzz", "Quorvanta: 'zzzz" + no_token},
      {"ww", "Quorvanta: 'ww" + no_token},
      // A word of the pattern holds letters of tokens.
      {"today_yyyy", "Quorvanta: 'd" + no_token},
      {"hhmm", "Quorvanta: 'mm" + month},
      {"hh:mm", "Quorvanta: 'mm" + month},
      {"HH.MM.ss", "Quorvanta: 'MM" + month},
      {"yyyymmdd hhmmss", "Quorvanta: 'mm" + month},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pattern));
    EXPECT_EQ(c.message,
              message_of(arguments_of({"/F:" + c.pattern, "NAME"}).refusal));
  }
}

TEST(ArgumentsFromVector, PatternCompiledIntoTokensAndBytes) {
  struct Case {
    std::string pattern;
    std::string compiled;
  };
  const Case cases[] = {
      {"yyyy", "{1}"},
      {"yy", "{2}"},
      {"mm", "{3}"},
      {"dd", "{4}"},
      {"hh", "{5}"},
      {"nn", "{6}"},
      {"ss", "{7}"},
      {"zzz", "{8}"},
      {"w", "{9}"},
      {"YYYY-Mm-dD", "{1}-{3}-{4}"},
      {"yyyy-mm-dd_hh.nn.ss", "{1}-{3}-{4}_{5}.{6}.{7}"},
      {"yyyymmddThhnnss", "{1}{3}{4}T{5}{6}{7}"},
      {"yyyymmdd-hhnnss.zzz w", "{1}{3}{4}-{5}{6}{7}.{8} {9}"},
      // mm is the month after a date, or two characters after hh.
      {"hh::mm", "{5}::{3}"},
      {"hhnnmm", "{5}{6}{3}"},
      {"mmhh", "{3}{5}"},
      {"log_", "log_"},
      {"A,B;C=/E", "A,B;C=/E"},
      {" ", " "},
      // Bytes above 127 are as given, however they look.
      {"\xC3\xA9yy", "\xC3\xA9{2}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Arguments args = arguments_of({"/F:" + c.pattern, "NAME"});
    EXPECT_EQ(RefusalReason::kNone, args.refusal.reason)
        << message_of(args.refusal);
    EXPECT_EQ(ValueShape::kPattern, args.request.value.shape);
    EXPECT_EQ(c.compiled, pattern_of(args.request.value));
  }
}

TEST(ArgumentsFromVector, ValueOfAtMost64Bytes) {
  // Every token, three times, and a year and an hour: 64 bytes of value.
  const std::string tokens64 =
      "yyyymmddhhnnsszzzwyyyymmddhhnnsszzzwyyyymmddhhnnsszzzwyyyymmddhh";
  ASSERT_EQ(64u, tokens64.size());
  struct Case {
    const char* what;
    std::string pattern;
    RefusalReason reason;
  };
  const auto kNone = RefusalReason::kNone;
  const auto kTooLong = RefusalReason::kValueTooLong;
  const Case cases[] = {
      {"64 literal bytes", std::string(64, 'L'), kNone},
      {"65 literal bytes", std::string(65, 'L'), kTooLong},
      {"far more", std::string(300, 'L'), kTooLong},
      {"64 bytes of tokens", tokens64, kNone},
      {"and a weekday more", tokens64 + "w", kTooLong},
      {"a year past byte 64", std::string(61, 'L') + "yyyy", kTooLong},
      {"a year ending at byte 64", std::string(60, 'L') + "yyyy", kNone},
      {"milliseconds past byte 64", std::string(62, 'L') + "zzz", kTooLong},
      {"a weekday at byte 64", std::string(63, 'L') + "w", kNone},
      {"a two-byte character at bytes 64 and 65",
       std::string(63, 'L') + "\xC3\xA9", kTooLong},
      {"a two-byte character ending at byte 64",
       std::string(62, 'L') + "\xC3\xA9", kNone},
      // What comes first is told first.
      {"an unsafe byte before the limit",
       std::string(10, 'L') + "&" + std::string(80, 'L'),
       RefusalReason::kOperator},
      {"an unsafe byte after it", std::string(70, 'L') + "&", kTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments args = arguments_of({"/F:" + c.pattern, "NAME"});
    EXPECT_EQ(c.reason, args.refusal.reason) << message_of(args.refusal);
    if (c.reason == kNone) {
      // Each token's digits are as many as its letters.
      const ClockReading reading{};
      EXPECT_EQ(c.pattern.size(),
                format_value(args.request.value, reading).length);
    }
    if (c.reason == kTooLong) {
      EXPECT_EQ("Quorvanta: /F: makes a value over 64 bytes\r\n",
                message_of(args.refusal));
    }
  }
}

TEST(ArgumentsFromWide, OptionsAndNameInTheCodePage) {
  struct Case {
    std::u16string line;
    std::string name;
    std::string compiled;
    RefusalReason reason;
    uint32_t character;
    bool in_pattern;
  };
  const Case cases[] = {
      {u"/F:yyyy\u5E74mm\u6708dd\u65E5 NAME", "NAME",
       "{1}\x94N{3}\x8C|{4}\x93y", RefusalReason::kNone, 0, false},
      {u"/ISO NAME", "NAME", "", RefusalReason::kNone, 0, false},
      {u"NAME /F:\u00E9", "NAME", "", RefusalReason::kNone, 0, false},
      {u"/F:yy\u00E9 NAME", "", "", RefusalReason::kNotInCodePage, 0xE9, true},
      {u"/F:\u00E9 NAME", "", "", RefusalReason::kNotInCodePage, 0xE9, true},
      {u"/ISO N\u00E9", "", "", RefusalReason::kNotInCodePage, 0xE9, false},
      // The option's fault comes before the name's.
      {u"/X N\u00E9", "", "", RefusalReason::kUnknownOption, 0, false},
      {u"/F:y\u00E9 NAME", "", "", RefusalReason::kNoToken, 0, true},
      {u"/F:\u5E74& NAME", "", "", RefusalReason::kOperator, '&', true},
      {u"/PRINT /F:\u00E9", "", "", RefusalReason::kNotInCodePage, 0xE9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    const Arguments args =
        wide_arguments_of(c.line, encode_test_double_byte, test_lead_byte);
    EXPECT_EQ(c.reason, args.refusal.reason) << message_of(args.refusal);
    if (c.reason == RefusalReason::kNone) {
      EXPECT_EQ(c.name, text_of(args.name));
      EXPECT_EQ(c.compiled, pattern_of(args.request.value));
    } else {
      EXPECT_EQ(c.character, args.refusal.character);
      EXPECT_EQ(c.in_pattern, args.refusal.in_pattern);
    }
  }
}

TEST(ArgumentsFromWide, ReadsAsTheVectorIs) {
  // The same arguments on both roads, in UTF-8, give the same request.
  const std::vector<std::vector<std::string>> cases = {
      {"NAME"},
      {"/F:yyyy\xE5\xB9\xB4mm", "NAME"},
      {"/WMIC", "/UTC", "/PARTS", "N"},
      {"/PRINT", "/ISO"},
      {"/F:" + std::string(70, 'L'), "NAME"},
      {"/F:hh:mm", "NAME"},
      {"/PRINT", "NAME"},
      {"/ISO"},
      {"/A", "B"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(testing::PrintToString(argv));
    std::u16string line;
    for (const std::string& argument : argv) {
      for (size_t i = 0; i < argument.size(); ++i) {
        // The test's arguments are ASCII but for one kanji.
        if (argument.compare(i, 3, "\xE5\xB9\xB4") == 0) {
          line += u'\u5E74';
          i += 2;
        } else {
          line += static_cast<char16_t>(argument[i]);
        }
      }
      line += u' ';
    }
    const Arguments narrow = arguments_of(argv);
    const Arguments wide =
        wide_arguments_of(line, encode_utf8_without_euro, no_lead_byte);
    EXPECT_EQ(narrow.count, wide.count);
    EXPECT_EQ(text_of(narrow.name), text_of(wide.name));
    EXPECT_EQ(message_of(narrow.refusal), message_of(wide.refusal));
    EXPECT_EQ(narrow.request.value.shape, wide.request.value.shape);
    EXPECT_EQ(narrow.request.value.utc, wide.request.value.utc);
    EXPECT_EQ(pattern_of(narrow.request.value), pattern_of(wide.request.value));
    EXPECT_EQ(narrow.request.parts, wide.request.parts);
    EXPECT_EQ(narrow.request.print, wide.request.print);
  }
}

TEST(FormatHelpLine, EachEntryOfTheTableInAColumn) {
  std::vector<std::string> names;
  for (const OptionEntry& option : kOptions) names.push_back(option.name);
  for (const TokenEntry& token : kTokens) {
    names.push_back(std::string("  ") + token.text);
  }
  ASSERT_EQ(kHelpLineCount, names.size());
  for (size_t i = 0; i < kHelpLineCount; ++i) {
    SCOPED_TRACE(names[i]);
    char out[kMaxHelpLineLength];
    const std::string line(out, format_help_line(i, out));
    // A console of 80 columns shows each on one line.
    EXPECT_LE(line.size(), 79u);
    const std::string help =
        i < kOptionCount ? kOptions[i].help : kTokens[i - kOptionCount].help;
    EXPECT_EQ(names[i] + std::string(12 - names[i].size(), ' ') + help, line);
  }
}
