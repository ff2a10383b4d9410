// The variable name: how it is found on the command line and when it is
// refused.
#ifndef QUORVANTA_COMMAND_LINE_H_
#define QUORVANTA_COMMAND_LINE_H_

#include <stddef.h>

// Bytes of the argument kept as the name; the rest is dropped without a word,
// even where that splits a multi-byte character.
constexpr size_t kMaxNameLength = 40;

// The first argument's first kMaxNameLength bytes, not NUL-terminated.
struct VariableName {
  size_t length;
  char text[kMaxNameLength];
};

struct Arguments {
  // Arguments after the program's name. Empty ones never count: 0 exactly
  // when there is no name.
  int count;
  VariableName name;
};

// Returns the arguments of an argument vector as the system hands it over:
// the name is the first non-empty element after argv[0].
Arguments arguments_from_vector(int argc, const char* const* argv);

// Returns the arguments of a command line handed over as one string.
// Separators are bytes 1 to 32 outside double quotes. Before each token,
// separators and pairs of double quotes are skipped, repeatedly. A double
// quote opens a stretch that runs to the next one or to the end of the line;
// the quotes themselves are dropped and nothing escapes them. A byte for which
// is_lead_byte is true is taken together with the byte after it. The first
// token is the program's own name; counting stops at the first empty token.
Arguments split_command_line(const char* line,
                             bool (*is_lead_byte)(unsigned char byte));

// Returns the first byte of name that the command processor would act on when
// it runs the batch file (& | < > ^ % " or a control byte 1 to 31 or 127), or
// -1 when there is none.
int find_unsafe_byte(const VariableName& name);

// Largest text that format_refusal writes.
constexpr size_t kMaxRefusalLength = 80;

// Writes the one-line message, ended by CR LF, that refuses a name holding
// byte; returns its length.
size_t format_refusal(int byte, char* out);

#endif  // QUORVANTA_COMMAND_LINE_H_
