// The command line as an argument vector, where the system hands one over:
// its bytes as given, read as the command line's other road reads UTF-16.
#include "byte_text.h"
#include "command_line.h"

namespace {

// Returns the length of the well-formed UTF-8 sequence at the start of the
// NUL-terminated text, or 0 when it starts with none. Reads no byte after the
// first that does not fit, so never beyond the NUL.
size_t utf8_sequence_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  // The second byte's range rules out overlong forms, surrogates and code
  // points above U+10FFFF.
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The first kMaxNameLength bytes of the NUL-terminated argument, less a
// UTF-8 character that the cut would split.
VariableName name_of_argument(const char* argument) {
  VariableName name{};
  while (name.length < kMaxNameLength && argument[name.length] != '\0') {
    name.text[name.length] = argument[name.length];
    ++name.length;
  }
  if (argument[name.length] == '\0') return name;
  // Cut: half a character would join with the '=' after it in the batch
  // line. Only text that is UTF-8 that far is read as characters; other
  // bytes stay as given.
  const auto* bytes = reinterpret_cast<const unsigned char*>(argument);
  for (size_t at = 0; at < kMaxNameLength;) {
    const size_t length = utf8_sequence_length(bytes + at);
    if (length == 0) break;
    if (at + length > kMaxNameLength) {
      name.length = at;
      break;
    }
    at += length;
  }
  return name;
}

// Points *option at the argument's first kMaxOptionLength bytes, where they
// are: no copy.
void read_option(const char* argument, OptionText* option) {
  // The C library's strlen reads a word at a time: cheaper than a loop
  // over bytes, even past the bytes kept.
  const size_t length = strlen(argument);
  option->text = argument;
  option->cut = length > kMaxOptionLength;
  option->length = option->cut ? kMaxOptionLength : length;
  option->lacking = 0;
}

// A CharacterLength of UTF-8, where bytes that are no well-formed sequence
// are characters of a byte each.
size_t utf8_character_length(const unsigned char* text,
                             const unsigned char* end) {
  const unsigned char lead = text[0];
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead < 0xC2 || static_cast<size_t>(end - text) < length) return 1;
  // The sequence is checked up to the option's end, which is a NUL or
  // a byte of the argument: never past it.
  unsigned char bytes[5] = {};
  for (size_t i = 0; i < length; ++i) bytes[i] = text[i];
  return utf8_sequence_length(bytes) == length ? length : 1;
}

// Whether the argument starts as an option does: '/' and a letter.
bool starts_as_option(const char* argument) {
  return argument[0] == '/' &&
         static_cast<unsigned>((argument[1] | 0x20) - 'a') < 26;
}

}  // namespace

Arguments arguments_from_vector(int argc, const char* const* argv) {
  Arguments args{};
  OptionText options[kMaxArguments];
  int option_count = 0;
  const char* path = nullptr;
  const char* after_name = nullptr;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0') continue;
    ++args.count;
    if (named) {
      // After the name only an option is looked at, which is a fault.
      if (after_name == nullptr && starts_as_option(argv[i])) {
        after_name = argv[i];
      }
      continue;
    }
    // Past the sixth option, which is a fault, nothing is read.
    if (args.count > kMaxArguments) continue;
    if (is_option(argv[i], SIZE_MAX)) {
      OptionText& option = options[option_count++];
      read_option(argv[i], &option);
      if (path == nullptr && is_file_option(option.text, option.length)) {
        path = argv[i] + 6;  // After "/FILE:"
      }
    } else {
      args.name = name_of_argument(argv[i]);
      named = true;
    }
  }
  if (read_options(options, option_count, named ? &args.name : nullptr,
                   utf8_character_length, &args.request, &args.refusal) &&
      after_name != nullptr) {
    refuse_option_after_name(after_name, strlen(after_name), &args.refusal);
  }
  if (args.request.source == MomentSource::kFile) {
    args.request.file = FilePath{path, nullptr, strlen(path)};
  }
  return args;
}
