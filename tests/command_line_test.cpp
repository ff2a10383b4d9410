// Tests of how the variable name is found on the command line and refused.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_fixture.h"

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
    static WideArguments args;
    split_command_line(c.line, &args);
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.arguments[0]));
  }
}

TEST(SplitCommandLine, KeepsTheUnitsThatCanReachTheName) {
  const std::u16string long_name(kMaxWideNameLength + 20, u'L');
  static WideArguments args;
  split_command_line((u"q " + long_name).c_str(), &args);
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
      // A sixth option is a fault whatever follows it.
      {u"q /A /B /C /D /E /F /G NAME",
       8,
       {u"/A", u"/B", u"/C", u"/D", u"/E", u"/F"}},
      {u"q /ISO \"\" NAME", 2, {u"/ISO", u"NAME"}},
      // After the name, nothing is kept in arguments.
      {u"q NAME /ISO B", 3, {u"NAME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.line)));
    static WideArguments args;
    split_command_line(c.line, &args);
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
