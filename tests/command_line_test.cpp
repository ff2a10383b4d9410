// Tests of how the variable name is found on the command line and refused.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string text_of(const VariableName& name) {
  return std::string(name.text, name.length);
}

// Bytes 0x81 to 0x9F start a two-byte character, as in a double-byte code page.
bool test_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

bool no_lead_byte(unsigned char) { return false; }

}  // namespace

TEST(ArgumentsFromVector, FirstNonEmptyArgumentCutTo40Bytes) {
  struct Case {
    const char* what;
    std::vector<const char*> argv;
    int count;
    std::string name;
  };
  const std::string long_name(45, 'L');
  const Case cases[] = {
      {"no argument", {"quorvanta"}, 0, ""},
      {"a lone empty one", {"quorvanta", ""}, 0, ""},
      {"only empty ones", {"quorvanta", "", ""}, 0, ""},
      {"one name", {"quorvanta", "BUILDSTAMP"}, 1, "BUILDSTAMP"},
      {"empty before the name", {"quorvanta", "", "FOO"}, 1, "FOO"},
      {"second argument ignored", {"quorvanta", "A", "B"}, 2, "A"},
      {"blank and equals kept", {"quorvanta", "MY VAR=1"}, 1, "MY VAR=1"},
      {"45 bytes cut to 40",
       {"quorvanta", long_name.c_str()},
       1,
       long_name.substr(0, 40)},
      // The cut counts bytes: the two-byte e-acute at bytes 40 and 41 is split.
      {"cut splits a character",
       {"quorvanta", "123456789012345678901234567890123456789\xC3\xA9"},
       1,
       "123456789012345678901234567890123456789\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments args =
        arguments_from_vector(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.name));
  }
}

TEST(SplitCommandLine, SystemRulesNotTheCRuntimes) {
  struct Case {
    const char* line;
    int count;
    std::string name;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"quorvanta.exe", 0, ""},
      {"quorvanta.exe BUILDSTAMP", 1, "BUILDSTAMP"},
      {"\"C:\\Program Files\\q.exe\" BUILDSTAMP", 1, "BUILDSTAMP"},
      {"q \"\"", 0, ""},
      {"q \"\" FOO", 1, "FOO"},
      {"q \"\"\"\"FOO", 1, "FOO"},
      {"q \"MY VAR\"", 1, "MY VAR"},
      {"q MY\" \"VAR", 1, "MY VAR"},
      // No escape character: the backslash stays and the quote opens a stretch.
      {"q A\\\"B C\"", 1, "A\\B C"},
      {"q \"open to the end", 1, "open to the end"},
      {"q\tTAB\tSECOND", 2, "TAB"},
      {"   q    LEADING  ", 1, "LEADING"},
      {"q \x01\x1F"
       "CTRL",
       1, "CTRL"},
      {"q A B C", 3, "A"},
      // Counting stops at the first empty token: a quote left open at the end.
      {"q A \"", 1, "A"},
      {"q 1234567890123456789012345678901234567890EXTRA", 1,
       "1234567890123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Arguments args = split_command_line(c.line, no_lead_byte);
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.name));
  }
}

TEST(SplitCommandLine, LeadByteTakesItsTrailByte) {
  struct Case {
    const char* line;
    int count;
    std::string name;
  };
  const Case cases[] = {
      // A trail byte that looks like a blank or a quote belongs to the name.
      {"q A\x81 B", 1, "A\x81 B"},
      {"q \x82\"X Y", 2, "\x82\"X"},
      // Outside the lead range the same bytes separate and quote.
      {"q A\xA1 B", 2, "A\xA1"},
      // A lead byte at the very end stands alone.
      {"q AB\x81", 1, "AB\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Arguments args = split_command_line(c.line, test_lead_byte);
    EXPECT_EQ(c.count, args.count);
    EXPECT_EQ(c.name, text_of(args.name));
  }
}

TEST(FindUnsafeByte, CommandProcessorOperatorsAndControlBytes) {
  struct Case {
    std::string name;
    int unsafe;
  };
  const Case cases[] = {
      {"BUILDSTAMP", -1},  {"MY VAR", -1},        {"A=B", -1},
      {"caf\xC3\xA9", -1}, {"X&del /q *.*", '&'}, {"X|more", '|'},
      {"X<in", '<'},       {"X>out.txt", '>'},    {"X^", '^'},
      {"X%PATH%", '%'},    {"X\"Y", '"'},         {"X\tY", 9},
      {"X\x01", 1},        {"X\x1F", 31},         {"X\x7F", 127},
      {"A&B|C", '&'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariableName name{};
    name.length = c.name.size();
    c.name.copy(name.text, name.length);
    EXPECT_EQ(c.unsafe, find_unsafe_byte(name));
  }
}

TEST(FormatRefusal, NamesTheCharacterOrItsCode) {
  struct Case {
    int byte;
    const char* text;
  };
  const Case cases[] = {
      {'&', "Quorvanta: unsafe character '&' in variable name\r\n"},
      {'"', "Quorvanta: unsafe character '\"' in variable name\r\n"},
      {9, "Quorvanta: unsafe control character (code 9) in variable name\r\n"},
      {31,
       "Quorvanta: unsafe control character (code 31) in variable name\r\n"},
      {127,
       "Quorvanta: unsafe control character (code 127) in variable name\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    char out[kMaxRefusalLength];
    const std::size_t size = format_refusal(c.byte, out);
    EXPECT_EQ(c.text, std::string(out, size));
  }
}
