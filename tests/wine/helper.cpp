// Arguments and messages for the Windows test programs without a C run-time.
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

void write_error(const char* bytes, DWORD size) {
  DWORD written;
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, size, &written,
                  /*lpOverlapped=*/nullptr);
}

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

void say(const char* text) {
  DWORD size = 0;
  while (text[size] != '\0') ++size;
  write_error(text, size);
}

void say(const wchar_t* text) {
  // A character takes at most 3 bytes of UTF-8 per UTF-16 unit.
  char bytes[3 * 256];
  const int size = WideCharToMultiByte(
      CP_UTF8, /*dwFlags=*/0, text, /*cchWideChar=*/-1, bytes,
      static_cast<int>(sizeof bytes), /*lpDefaultChar=*/nullptr,
      /*lpUsedDefaultChar=*/nullptr);
  // The size counts the NUL; a text too long for the buffer is left out.
  if (size > 1) write_error(bytes, static_cast<DWORD>(size - 1));
}

void say(unsigned long number) {
  char digits[20];
  DWORD start = static_cast<DWORD>(sizeof digits);
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  write_error(digits + start, static_cast<DWORD>(sizeof digits - start));
}

}  // namespace helper
