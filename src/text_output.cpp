// Buffered text output to a file or a standard stream.
#include "text_output.h"

#include <string.h>

namespace {

// Standard output belongs to the whole process: the run writes to it and every
// end of the process, the failure report's included, flushes it.
TextOutput standard_output_text;
bool standard_output_ready = false;

IoResult write_text(TextOutput* out, const char* text, size_t size) {
  while (size > 0) {
    size_t room = kTextBufferSize - out->used;
    if (room == 0) {
      if (const IoResult result = flush_text_output(out)) return result;
      room = kTextBufferSize;
    }
    const size_t part = size < room ? size : room;
    memcpy(out->buffer + out->used, text, part);
    out->used += part;
    text += part;
    size -= part;
  }
  return 0;
}

}  // namespace

IoResult create_text_file(const char* name, TextOutput* out) {
  out->hand_over_lines = false;
  out->used = 0;
  return create_file(name, &out->handle);
}

TextOutput* standard_output() {
  if (!standard_output_ready) {
    standard_output_text.handle = standard_output_handle();
    standard_output_text.hand_over_lines =
        is_console(standard_output_text.handle);
    standard_output_text.used = 0;
    standard_output_ready = true;
  }
  return &standard_output_text;
}

IoResult write_line(TextOutput* out, const char* text, size_t size) {
  if (const IoResult result = write_text(out, text, size)) return result;
  if (const IoResult result = write_text(out, "\r\n", 2)) return result;
  return out->hand_over_lines ? flush_text_output(out) : 0;
}

IoResult flush_text_output(TextOutput* out) {
  if (out->used == 0) return 0;
  const IoResult result = write_file(out->handle, out->buffer, out->used);
  out->used = 0;
  return result;
}

IoResult close_text_file(TextOutput* out) {
  const IoResult flushed = flush_text_output(out);
  const IoResult closed = close_file(out->handle);
  return flushed != 0 ? flushed : closed;
}

void end_process(int status) {
  if (standard_output_ready) {
    // The status already tells of any failure; nothing more can be done here.
    (void)flush_text_output(&standard_output_text);
  }
  exit_process(status);
}
