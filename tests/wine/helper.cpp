// The arguments of the Windows end-to-end test program, read from its UTF-16
// command line.
#include "helper.h"

namespace helper {
namespace {

bool is_blank(wchar_t unit) { return unit == L' ' || unit == L'\t'; }

// Appends to a text that cannot overflow: the values take no more room than
// the command line, plus one NUL.
class Writer {
 public:
  explicit Writer(Arguments* args) : args_(args) {}

  void start_value() {
    if (args_->count < kMaxArguments) {
      args_->values[args_->count] = args_->text + size_;
    }
    ++args_->count;
  }

  void put(wchar_t unit) {
    if (size_ < kMaxCommandLine) args_->text[size_++] = unit;
  }

 private:
  Arguments* args_;
  size_t size_ = 0;
};

}  // namespace

const Arguments& arguments() {
  static Arguments args;
  args.count = 0;
  Writer out(&args);
  const wchar_t* at = GetCommandLineW();

  out.start_value();
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') out.put(*at++);
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && !is_blank(*at)) out.put(*at++);
  }
  out.put(L'\0');

  for (;;) {
    while (is_blank(*at)) ++at;
    if (*at == L'\0') break;
    out.start_value();
    bool quoted = false;
    while (*at != L'\0' && (quoted || !is_blank(*at))) {
      if (*at == L'\\') {
        const wchar_t* const first = at;
        while (*at == L'\\') ++at;
        const size_t backslashes = static_cast<size_t>(at - first);
        const size_t kept = *at == L'"' ? backslashes / 2 : backslashes;
        for (size_t i = 0; i < kept; ++i) out.put(L'\\');
        // An even run leaves the double quote to open or close a stretch.
        if (*at == L'"' && backslashes % 2 == 1) out.put(*at++);
      } else if (*at == L'"') {
        quoted = !quoted;
        ++at;
      } else {
        out.put(*at++);
      }
    }
    out.put(L'\0');
  }
  return args;
}

}  // namespace helper
