// The variable name: how it is found on the command line and when it is
// refused.
#include "command_line.h"

#include <string.h>

#include "byte_text.h"

namespace {

void append_to_name(VariableName* name, char byte) {
  if (name->length < kMaxNameLength) name->text[name->length++] = byte;
}

bool is_separator(unsigned char byte) { return byte >= 1 && byte <= 32; }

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

Arguments split_command_line(const char* line,
                             bool (*is_lead_byte)(unsigned char byte)) {
  Arguments args{};
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  for (int token = 0;; ++token) {
    for (;;) {
      while (is_separator(*p)) ++p;
      if (p[0] != '"' || p[1] != '"') break;
      p += 2;
    }
    size_t length = 0;
    bool quoted = false;
    while (*p != '\0' && (quoted || !is_separator(*p))) {
      if (*p == '"') {
        quoted = !quoted;
        ++p;
        continue;
      }
      // A trail byte may look like a quote or a separator; it never ends the
      // text early, and a lead byte at the very end stands alone.
      const size_t size = is_lead_byte(*p) && p[1] != '\0' ? 2 : 1;
      for (size_t i = 0; i < size; ++i, ++p, ++length) {
        if (token == 1) append_to_name(&args.name, static_cast<char>(*p));
      }
    }
    if (length == 0) return args;
    if (token > 0) ++args.count;
  }
}

int find_unsafe_byte(const VariableName& name) {
  for (size_t i = 0; i < name.length; ++i) {
    const auto byte = static_cast<unsigned char>(name.text[i]);
    if (byte < 32 || byte == 127 || strchr("&|<>^%\"", byte) != nullptr) {
      return byte;
    }
  }
  return -1;
}

size_t format_refusal(int byte, char* out) {
  size_t at = 0;
  if (byte < 32 || byte == 127) {
    at = append_text(out, at, "Quorvanta: unsafe control character (code ");
    at = append_decimal(out, at, byte);
    out[at++] = ')';
  } else {
    at = append_text(out, at, "Quorvanta: unsafe character '");
    out[at++] = static_cast<char>(byte);
    out[at++] = '\'';
  }
  return append_text(out, at, " in variable name\r\n");
}
