// Tests of the options before the name: how they are read, their patterns,
// moments, offsets and paths, and when they are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar.h"
#include "command_line.h"
#include "command_line_fixture.h"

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
      // Empty arguments do not count, and nothing after the name is read
      // but for an option, which is a fault.
      {{"", "/ISO", "", "NAME", "x", "-y", "/?"},
       5,
       "NAME",
       kIso,
       false,
       false,
       false},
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
       "Quorvanta: 'yyy' in /F: is no token: yyyy yy mm mmm mmmm dd ddd dddd "
       "hh nn ss zzz zz w ww wwww\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    EXPECT_EQ(c.message, message_of(arguments_of(c.argv).refusal));
  }
}

TEST(ArgumentsFromVector, EachFaultOfAPattern) {
  const std::string no_token =
      "' in /F: is no token: yyyy yy mm mmm mmmm dd ddd dddd hh nn ss zzz "
      "zz w ww wwww\r\n";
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
      {"mmmmm", "Quorvanta: 'mmmmm" + no_token},
      {"d", "Quorvanta: 'd" + no_token},
      {"ddddd", "Quorvanta: 'ddddd" + no_token},
      {"h", "Quorvanta: 'h" + no_token},
      {"n", "Quorvanta: 'n" + no_token},
      {"s", "Quorvanta: 's" + no_token},
      {"z", "Quorvanta: 'z" + no_token},
      {"z", "Quorvanta: 'z" + no_token},
      {"zzzz", "Quorvanta: 'zzzz" + no_token},
      {"www", "Quorvanta: 'www" + no_token},
      {"wwwww", "Quorvanta: 'wwwww" + no_token},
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
      {"yyyy", "{yyyy}"},
      {"yy", "{yy}"},
      {"mm", "{mm}"},
      {"dd", "{dd}"},
      {"hh", "{hh}"},
      {"nn", "{nn}"},
      {"ss", "{ss}"},
      {"zzz", "{zzz}"},
      {"w", "{w}"},
      {"YYYY-Mm-dD", "{yyyy}-{mm}-{dd}"},
      {"yyyy-mm-dd_hh.nn.ss", "{yyyy}-{mm}-{dd}_{hh}.{nn}.{ss}"},
      {"yyyymmddThhnnss", "{yyyy}{mm}{dd}T{hh}{nn}{ss}"},
      {"yyyymmdd-hhnnss.zzz w", "{yyyy}{mm}{dd}-{hh}{nn}{ss}.{zzz} {w}"},
      // mm is the month after a date, or two characters after hh.
      {"hh::mm", "{hh}::{mm}"},
      {"hhnnmm", "{hh}{nn}{mm}"},
      {"mmhh", "{mm}{hh}"},
      {"log_", "log_"},
      {"A,B;C=/E", "A,B;C=/E"},
      {" ", " "},
      // Bytes above 127 are as given, however they look.
      {"\xC3\xA9yy", "\xC3\xA9{yy}"},
      // Quoted text as it stands, '' a quote; the tokens of names and weeks.
      {"yyyymmdd'T'hhnnss'Z'", "{yyyy}{mm}{dd}T{hh}{nn}{ss}Z"},
      {"wwww'-W'ww-w", "{wwww}-W{ww}-{w}"},
      {"'week' ww", "week {ww}"},
      {"'it''s' dddd", "it's {dddd}"},
      {"''yy''", "'{yy}'"},
      {"'yyyy mm'", "yyyy mm"},
      {"''", "'"},
      {"''''", "''"},
      {"'''a'''", "'a'"},
      {"mmm mmmm ddd dddd zz zzz", "{mmm} {mmmm} {ddd} {dddd} {zz} {zzz}"},
      // Quoted, hh's mm is the letters; two characters apart, the month.
      {"hh'mm'", "{hh}mm"},
      {"hh'xy'mm", "{hh}xy{mm}"},
      // A UTF-8 character is one character, as on the command line.
      {"hh\xC3\xA9:mm", "{hh}\xC3\xA9:{mm}"},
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
      const Moment reading{};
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
       "{yyyy}\x94N{mm}\x8C|{dd}\x93y", RefusalReason::kNone, 0, false},
      {u"/ISO NAME", "NAME", "", RefusalReason::kNone, 0, false},
      {u"NAME /F:\u00E9", "", "", RefusalReason::kOptionAfterName, 0, false},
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
        wide_arguments_of(c.line, encode_test_double_byte,
                          test_character_length);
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
        wide_arguments_of(line, encode_utf8_without_euro,
                          utf8_character_length);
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
    std::string help =
        i < kOptionCount ? kOptions[i].help : kTokens[i - kOptionCount].help;
    const size_t parts = help.find('\1');
    if (parts != std::string::npos) {
      std::string suffixes;
      for (const PartEntry& part : kParts) {
        suffixes += (suffixes.empty() ? "" : " ") + std::string(part.suffix);
      }
      help.replace(parts, 1, suffixes);
    }
    EXPECT_EQ(names[i] + std::string(12 - names[i].size(), ' ') + help, line);
  }
  // The suffixes, as /PARTS writes them.
  char out[kMaxHelpLineLength];
  EXPECT_EQ(
      "/PARTS      sets EnvVar_YEAR _MONTH _DAY _HOUR _MINUTE _SECOND _MS "
      "_WEEKDAY too",
      std::string(out, format_help_line(static_cast<size_t>(OptionId::kParts),
                                        out)));
}

TEST(ArgumentsFromVector, MomentsAndOffsetsAsGiven) {
  struct Case {
    std::vector<std::string> argv;
    MomentSource source;
    bool local;
    int64_t moment;  // With local, the wall clock's fields read as UTC.
    MomentOffset offset;
  };
  const auto kGiven = MomentSource::kGiven;
  const int64_t k20240315 = 1710460800000;  // 2024-03-15T00:00:00Z
  const int64_t k093005 = (9 * 3600 + 30 * 60 + 5) * 1000;
  const Case cases[] = {
      {{"N"}, MomentSource::kClock, false, 0, {}},
      {{"/AT:2024-03-15", "N"}, kGiven, true, k20240315, {}},
      {{"/AT:2024-03-15T09:30:05", "N"}, kGiven, true, k20240315 + k093005, {}},
      {{"/at:2024-03-15t09:30:05.4", "N"},
       kGiven, true, k20240315 + k093005 + 400, {}},
      {{"/AT:2024-03-15T09:30:05.41Z", "N"},
       kGiven, false, k20240315 + k093005 + 410, {}},
      {{"/AT:2024-03-15T09:30:05.412z", "N"},
       kGiven, false, k20240315 + k093005 + 412, {}},
      {{"/AT:2024-03-15T09:30:05+05:45", "N"},
       kGiven, false, k20240315 + k093005 - 345 * 60000, {}},
      {{"/AT:2024-03-15T09:30:05-03:30", "N"},
       kGiven, false, k20240315 + k093005 + 210 * 60000, {}},
      {{"/AT:20240315093005.412999+060", "N"},
       kGiven, false, k20240315 + k093005 + 412 - 60 * 60000, {}},
      {{"/AT:20240315093005.412000-60", "N"},
       kGiven, false, k20240315 + k093005 + 412 + 60 * 60000, {}},
      {{"/AT:20240315093005.000000+0", "N"},
       kGiven, false, k20240315 + k093005, {}},
      {{"/AT:@1710491405", "N"}, kGiven, false, 1710491405000, {}},
      {{"/AT:@1710491405.4", "N"}, kGiven, false, 1710491405400, {}},
      {{"/AT:@-1.5", "N"}, kGiven, false, -1500, {}},
      {{"/AT:@0", "N"}, kGiven, false, 0, {}},
      {{"/AT:@-11644473600", "N"}, kGiven, false, -11644473600000, {}},
      {{"/ADD:-1D", "N"}, MomentSource::kClock, false, 0, {0, -1, 0}},
      {{"/ADD:-2W+3H", "N"},
       MomentSource::kClock, false, 0, {0, -14, 3 * 3600000}},
      {{"/add:+1m1y-90s", "N"},
       MomentSource::kClock, false, 0, {13, 0, -90000}},
      {{"/ADD:999999Y-999999N", "N"},
       MomentSource::kClock, false, 0, {11999988, 0, -999999 * 60000LL}},
      {{"/ADD:1D1D", "N"}, MomentSource::kClock, false, 0, {0, 2, 0}},
      {{"/FILE:a b", "N"}, MomentSource::kFile, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    const Arguments args = arguments_of(c.argv);
    ASSERT_EQ(RefusalReason::kNone, args.refusal.reason)
        << message_of(args.refusal);
    const Request& request = args.request;
    EXPECT_EQ(c.source, request.source);
    if (c.source == kGiven) {
      EXPECT_EQ(c.local, request.given.local);
      EXPECT_EQ(c.moment, c.local ? milliseconds_from_fields(request.given.wall)
                                  : request.given.moment);
    }
    EXPECT_EQ(c.offset.months, request.offset.months);
    EXPECT_EQ(c.offset.days, request.offset.days);
    EXPECT_EQ(c.offset.milliseconds, request.offset.milliseconds);
  }
  // The path is the argument's own bytes, whole.
  const std::string path = "/FILE:C:\\My Files\\" + std::string(300, 'a');
  const char* const argv[] = {"q", path.c_str(), "N"};
  const Arguments file = arguments_from_vector(3, argv);
  EXPECT_EQ(path.c_str() + 6, file.request.file.bytes);
  EXPECT_EQ(path.size() - 6, file.request.file.length);
}

TEST(ArgumentsFromVector, EachFaultOfTheDatesInOneLine) {
  const std::string no_moment =
      "' is no moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS, wmic's "
      "shape\r\n";
  const std::string no_offset =
      "' is no offset of the moment: -1D, +2W-3H; units Y M W D H N S\r\n";
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {{"/AT:yesterday", "N"}, "Quorvanta: '/AT:yesterday" + no_moment},
      {{"/AT:", "N"}, "Quorvanta: '/AT:" + no_moment},
      {{"/AT:2024-02-30", "N"}, "Quorvanta: '/AT:2024-02-30" + no_moment},
      {{"/AT:2023-02-29", "N"}, "Quorvanta: '/AT:2023-02-29" + no_moment},
      {{"/AT:2024-13-01", "N"}, "Quorvanta: '/AT:2024-13-01" + no_moment},
      {{"/AT:2024-03-15T24:00:00", "N"},
       "Quorvanta: '/AT:2024-03-15T24:00:00" + no_moment},
      {{"/AT:2024-03-15T09:60:00", "N"},
       "Quorvanta: '/AT:2024-03-15T09:60:00" + no_moment},
      {{"/AT:2024-03-15T09:30:60", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:60" + no_moment},
      {{"/AT:2024-03-15T09:30", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30" + no_moment},
      {{"/AT:2024-03-15 09:30:05", "N"},
       "Quorvanta: '/AT:2024-03-15 09:30:05" + no_moment},
      {{"/AT:2024-03-15T09:30:05.", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:05." + no_moment},
      {{"/AT:2024-03-15T09:30:05.4123", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:05.4123" + no_moment},
      {{"/AT:2024-03-15T09:30:05+0545", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:05+0545" + no_moment},
      {{"/AT:2024-03-15T09:30:05+24:00", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:05+24:00" + no_moment},
      {{"/AT:2024-03-15T09:30:05ZZ", "N"},
       "Quorvanta: '/AT:2024-03-15T09:30:05ZZ" + no_moment},
      {{"/AT:@", "N"}, "Quorvanta: '/AT:@" + no_moment},
      {{"/AT:@-", "N"}, "Quorvanta: '/AT:@-" + no_moment},
      {{"/AT:@1x", "N"}, "Quorvanta: '/AT:@1x" + no_moment},
      {{"/AT:@1234567890123", "N"},
       "Quorvanta: '/AT:@1234567890123" + no_moment},
      {{"/AT:20240315093005.412000+0600", "N"},
       "Quorvanta: '/AT:20240315093005.412000+0600" + no_moment},
      {{"/AT:20240315093005.412000+", "N"},
       "Quorvanta: '/AT:20240315093005.412000+" + no_moment},
      {{"/AT:20240230093005.412000+060", "N"},
       "Quorvanta: '/AT:20240230093005.412000+060" + no_moment},
      {{"/ADD:", "N"}, "Quorvanta: '/ADD:" + no_offset},
      {{"/ADD:-1X", "N"}, "Quorvanta: '/ADD:-1X" + no_offset},
      {{"/ADD:1234567D", "N"}, "Quorvanta: '/ADD:1234567D" + no_offset},
      {{"/ADD:D", "N"}, "Quorvanta: '/ADD:D" + no_offset},
      {{"/ADD:-", "N"}, "Quorvanta: '/ADD:-" + no_offset},
      {{"/ADD:1", "N"}, "Quorvanta: '/ADD:1" + no_offset},
      {{"/ADD:1D 2H", "N"}, "Quorvanta: '/ADD:1D 2H" + no_offset},
      {{"/ADD:+-1D", "N"}, "Quorvanta: '/ADD:+-1D" + no_offset},
      {{"/FILE:", "N"}, "Quorvanta: '/FILE:' has an empty path\r\n"},
      {{"/AT", "N"}, "Quorvanta: '/AT' needs ':' and a moment\r\n"},
      {{"/FILE", "N"}, "Quorvanta: '/FILE' needs ':' and a path\r\n"},
      {{"/ADD", "N"}, "Quorvanta: '/ADD' needs ':' and an offset\r\n"},
      {{"/EPOCH:1", "N"}, "Quorvanta: '/EPOCH' takes no value\r\n"},
      {{"/AT:@1", "/AT:@2", "N"}, "Quorvanta: '/AT:' is given twice\r\n"},
      {{"/ADD:1D", "/ADD:1D", "N"}, "Quorvanta: '/ADD:' is given twice\r\n"},
      {{"/FILE:a", "/FILE:b", "N"}, "Quorvanta: '/FILE:' is given twice\r\n"},
      {{"/AGE", "/AGE", "N"}, "Quorvanta: '/AGE' is given twice\r\n"},
      {{"/AT:@1", "/FILE:a", "N"},
       "Quorvanta: '/FILE:' cannot go with '/AT:'\r\n"},
      {{"/FILE:a", "/AT:@1", "N"},
       "Quorvanta: '/AT:' cannot go with '/FILE:'\r\n"},
      {{"/ISO", "/EPOCH", "N"}, "Quorvanta: '/EPOCH' cannot go with '/ISO'\r\n"},
      {{"/AGE", "/F:yy", "N"}, "Quorvanta: '/F:' cannot go with '/AGE'\r\n"},
      {{"/EPOCH", "/AGE", "N"}, "Quorvanta: '/AGE' cannot go with '/EPOCH'\r\n"},
      {{"/F:'yyyy", "N"}, "Quorvanta: a quote in /F: is not closed\r\n"},
      {{"/F:yyyy'''", "N"}, "Quorvanta: a quote in /F: is not closed\r\n"},
      {{"/F:'%'", "N"}, "Quorvanta: unsafe character '%' in /F:\r\n"},
      {{"N", "/UTC"},
       "Quorvanta: '/UTC' follows the name; options go before it\r\n"},
      {{"N", "x", "/a b"},
       "Quorvanta: '/a b' follows the name; options go before it\r\n"},
      {{"/F:yyyy", "mm", "/PRINT"},
       "Quorvanta: '/PRINT' follows the name; options go before it\r\n"},
      // The options' faults first.
      {{"/X", "N", "/UTC"}, "Quorvanta: unknown option '/X'\r\n"},
      // Five options go together: the sixth is a fault.
      {{"/AT:@1", "/ADD:1D", "/ISO", "/UTC", "/PARTS", "/PRINT", "N"},
       "Quorvanta: '/PRINT' cannot go with '/PARTS'\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    EXPECT_EQ(c.message, message_of(arguments_of(c.argv).refusal));
  }
}

TEST(CheckName, PartsRefuseAnEqualsSignAnywhere) {
  struct Case {
    const char* name;
    bool parts;
    RefusalReason reason;
  };
  const Case cases[] = {
      {"A=B", true, RefusalReason::kPartsWithEquals},
      {"AB=", true, RefusalReason::kPartsWithEquals},
      {"A=B", false, RefusalReason::kNone},
      {"AB", true, RefusalReason::kNone},
      {"=AB", true, RefusalReason::kDelimiter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reason, check_name(name_of(c.name), c.parts, no_lead_byte).reason);
  }
  EXPECT_EQ("Quorvanta: '/PARTS' cannot go with '=' in the variable name\r\n",
            message_of(check_name(name_of("A=B"), true, no_lead_byte)));
}

TEST(SplitCommandLine, PathWholeAndAnOptionAfterTheName) {
  static WideArguments args;
  const std::u16string long_path(1000, u'p');
  struct Case {
    std::u16string line;
    std::u16string path;
    std::u16string after_name;
  };
  const Case cases[] = {
      {u"q \"/FILE:C:\\My Files\\a.log\" /AGE N", u"C:\\My Files\\a.log", u""},
      {u"q /FILE:\"C:\\My Files\\a.log\" N", u"C:\\My Files\\a.log", u""},
      {u"q /file:\u00E9\U0001F600 N", u"\u00E9\U0001F600", u""},
      {u"q /FILE:" + long_path + u" N", long_path, u""},
      {u"q /FILE:a /FILE:b N", u"a", u""},
      {u"q N /FILE:a", u"", u"/FILE:a"},
      {u"q N x /UTC /ISO", u"", u"/UTC"},
      {u"q N /? -x", u"", u""},
      {u"q /FILES N", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    split_command_line(c.line.c_str(), &args);
    EXPECT_EQ(c.path, std::u16string(args.path, args.path_length));
    EXPECT_EQ(u'\0', args.path[args.path_length]);
    EXPECT_EQ(c.after_name, text_of(args.after_name));
  }
}

TEST(ArgumentsFromWide, PathInAnyCharacterShownWithQuestionMarks) {
  // The code page lacks the euro sign: the path keeps it, the text a refusal
  // shows has '?' for it.
  const Arguments args = wide_arguments_of(
      u"/FILE:\u20ACx.log N", encode_utf8_without_euro, utf8_character_length);
  ASSERT_EQ(RefusalReason::kNone, args.refusal.reason)
      << message_of(args.refusal);
  EXPECT_EQ(u"\u20ACx.log",
            std::u16string(args.request.file.wide, args.request.file.length));
  EXPECT_EQ("Quorvanta: cannot read the time of '?x.log': File not found\r\n",
            message_of(file_refusal(args.request, 2)));
  EXPECT_EQ(
      "Quorvanta: cannot read the time of '?x.log': File access denied\r\n",
      message_of(file_refusal(args.request, 5)));
  EXPECT_EQ("Quorvanta: cannot read the time of '?x.log': I/O error 32\r\n",
            message_of(file_refusal(args.request, 32)));
}

TEST(ArgumentsFromVector, MonthAfterHourCountsCharactersAndQuotedText) {
  const std::string month =
      "Quorvanta: 'mm' after 'hh' in /F: is the month; minutes are 'nn'\r\n";
  for (const std::string pattern :
       {"hh\xC3\xA9mm", "hh\xE6\x99\x82mm", "hh'x'mm", "hh''mm"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(month, message_of(arguments_of({"/F:" + pattern, "N"}).refusal));
  }
}

TEST(ArgumentsFromVector, ValueWidthCountsNamesAndQuotes) {
  struct Case {
    const char* what;
    std::string pattern;
    RefusalReason reason;
  };
  const auto kNone = RefusalReason::kNone;
  const auto kTooLong = RefusalReason::kValueTooLong;
  std::string pairs;
  for (int i = 0; i < 64; ++i) pairs += "''";
  const Case cases[] = {
      {"seven names of 9 bytes and one byte", "mmmmddddmmmmddddmmmmddddmmmmL",
       kNone},
      {"seven names and two bytes more", "mmmmddddmmmmddddmmmmddddmmmmLL",
       kTooLong},
      {"64 quoted bytes", "'" + std::string(64, 'L') + "'", kNone},
      {"65 quoted bytes", "'" + std::string(65, 'L') + "'", kTooLong},
      {"64 quotes, each of two", pairs, kNone},
      {"65 quotes", pairs + "''", kTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments args = arguments_of({"/F:" + c.pattern, "NAME"});
    EXPECT_EQ(c.reason, args.refusal.reason) << message_of(args.refusal);
  }
}
