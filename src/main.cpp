// quorvanta: writes TMPSET.BAT, a batch file that sets the variable named on
// the command line to the local time stamp yymmdd-hhnnss, or to the value
// that the options before the name ask for, or writes that value alone on
// standard output.
#include "byte_text.h"
#include "command_line.h"
#include "failure_report.h"
#include "moment.h"
#include "platform.h"
#include "stamp.h"
#include "text_output.h"
#include "usage_text.h"

namespace {

constexpr char kUsage1[] = QUORVANTA_USAGE_1;
constexpr char kUsage2[] = QUORVANTA_USAGE_2;
constexpr char kUsage3[] = QUORVANTA_USAGE_3;
// QUORVANTA_VERSION comes from the build, which takes it from the project.
constexpr char kVersion[] = "quorvanta " QUORVANTA_VERSION;
constexpr char kFileName[] = "TMPSET.BAT";
constexpr char kLineStart[] = "SET ";

// Returns when result is 0; otherwise reports the failure and ends the
// process. Kept out of line so that its return address tells the call sites
// apart in the report.
[[gnu::noinline]] void check_io(IoResult result) {
  if (result != 0) {
    report_failure(result, image_offset(__builtin_return_address(0)));
  }
}

// Writes why nothing is written to standard error and ends the process with
// status 1.
[[noreturn]] void refuse(const Refusal& refusal) {
  char message[kMaxRefusalLength];
  const size_t size = format_refusal(refusal, message);
  // The status tells the caller even when this message cannot be written.
  (void)write_file(standard_error_handle(), message, size);
  end_process(1);
}

}  // namespace

int main(int argc, char** argv) {
  start_process();
  const Arguments args = read_arguments(argc, argv);

  // "/?" is what a Windows user types first, "--help" a Linux user; SET
  // would print its own help, or set a variable named "--help". Without an
  // argument the three lines alone, as scripts have always seen them.
  if (args.count == 0 || asks_for_usage(args.name)) {
    TextOutput* out = standard_output();
    check_io(write_line(out, kUsage1, sizeof kUsage1 - 1));
    check_io(write_line(out, kUsage2, sizeof kUsage2 - 1));
    check_io(write_line(out, kUsage3, sizeof kUsage3 - 1));
    for (size_t i = 0; i < kHelpLineCount && args.count != 0; ++i) {
      char help[kMaxHelpLineLength];
      check_io(write_line(out, help, format_help_line(i, help)));
    }
    check_io(flush_text_output(out));
    end_process(1);
  }

  if (asks_for_version(args.name)) {
    TextOutput* out = standard_output();
    check_io(write_line(out, kVersion, sizeof kVersion - 1));
    check_io(flush_text_output(out));
    end_process(0);
  }

  // The batch file is run by the command processor, so a name it would read
  // as an operator could run commands of its own or redirect output, and one
  // that SET does not take as a name would set another variable or none.
  const Request& request = args.request;
  Refusal refusal = args.refusal;
  if (refusal.reason == RefusalReason::kNone && !request.print) {
    refusal = check_name(args.name, request.parts, is_batch_file_lead_byte);
  }
  if (refusal.reason != RefusalReason::kNone) refuse(refusal);

  // The clock is read once, before the file is opened: the value and the
  // parts are of the same moment, and the age is taken at that reading.
  UnixMilliseconds now = 0;
  if (request.source == MomentSource::kClock ||
      request.value.shape == ValueShape::kAge) {
    now = read_clock();
  }
  UnixMilliseconds at = now;
  if (request.source == MomentSource::kGiven) {
    at = request.given.moment;
  } else if (request.source == MomentSource::kFile) {
    const IoResult result = file_write_time(request.file, &at);
    if (result != 0) refuse(file_refusal(request, result));
  }
  const bool utc = request.value.utc;
  const bool needs_local =
      !utc && (request.parts || (request.value.shape != ValueShape::kEpoch &&
                                 request.value.shape != ValueShape::kAge));
  Moment moment;
  if (!resolve_moment(
          request.source == MomentSource::kGiven ? &request.given : nullptr,
          at, request.offset, utc, needs_local, now, utc_offset_at, &moment)) {
    refusal.reason = RefusalReason::kOutOfRange;
    refuse(refusal);
  }
  const Value value = format_value(request.value, moment);

  if (request.print) {
    TextOutput* out = standard_output();
    check_io(write_line(out, value.text, value.length));
    check_io(flush_text_output(out));
    end_process(0);
  }

  char line[sizeof kLineStart - 1 + kMaxNameLength + kMaxPartSuffixLength + 1 +
            kMaxValueLength];
  const size_t start = append_text(line, 0, kLineStart);
  const size_t named =
      append_text(line, start, args.name.text, args.name.length);
  size_t size = named;
  line[size++] = '=';
  size = append_text(line, size, value.text, value.length);

  TextOutput file;
  check_io(create_text_file(kFileName, &file));
  check_io(write_line(&file, line, size));
  const LocalDateTime& time = utc ? moment.utc : moment.local;
  for (size_t i = 0; i < kPartCount && request.parts; ++i) {
    size = append_text(line, named, kParts[i].suffix);
    line[size++] = '=';
    size += format_token(kParts[i].token, time, line + size);
    check_io(write_line(&file, line, size));
  }
  check_io(close_text_file(&file));
  end_process(0);
}
