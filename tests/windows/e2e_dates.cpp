// The Windows end-to-end cases of the run's moment. The program is started
// directly with a UTF-16 command line, and with /PRINT where a value is
// enough; each value expected is reckoned here: the moment from the table's
// fields by Windows's own conversions between UTC and the runner's zone (its
// rules for the year, as Windows promises them), and the fields, weeks and
// names from that by this file's arithmetic on FILETIME's day count.
#include "e2e_dates.h"

#include "batch_run.h"
#include "e2e_rules.h"

namespace e2e {
namespace {

constexpr char kOldFile[] = "SET OLD=1\r\n";

// Milliseconds since 1601-01-01T00:00:00Z: FILETIME's ticks of 100 ns, by
// 10,000.
using Milliseconds = long long;
constexpr long long kTicksPerMillisecond = 10000;
constexpr Milliseconds kUnixEpoch = 11644473600000;
constexpr Milliseconds kSecond = 1000;
constexpr Milliseconds kHour = 3600 * kSecond;
constexpr Milliseconds kDay = 24 * kHour;

// A date and time of day as a row of a table writes it.
struct Fields {
  WORD year, month, day, hour, minute, second, millisecond;
};

SYSTEMTIME system_time_of(const Fields& fields) {
  SYSTEMTIME time{};
  time.wYear = fields.year;
  time.wMonth = fields.month;
  time.wDay = fields.day;
  time.wHour = fields.hour;
  time.wMinute = fields.minute;
  time.wSecond = fields.second;
  time.wMilliseconds = fields.millisecond;
  return time;
}

FILETIME file_time_of(long long ticks) {
  const auto bits = static_cast<unsigned long long>(ticks);
  return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

long long ticks_of(const FILETIME& time) {
  return static_cast<long long>(
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
}

// value / divisor, rounded down, for a positive divisor.
long long floor_divide(long long value, long long divisor) {
  const long long quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

// The moment whose UTC date and time are time's; false where there is none.
bool moment_of_utc(const SYSTEMTIME& time, Milliseconds* moment) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return false;
  *moment = ticks_of(file) / kTicksPerMillisecond;
  return true;
}

bool utc_of(Milliseconds moment, SYSTEMTIME* time) {
  const FILETIME file = file_time_of(moment * kTicksPerMillisecond);
  return moment >= 0 && FileTimeToSystemTime(&file, time);
}

// The runner's zone's rules for year, by which Windows converts its
// moments; those in force now where it has none for the year.
TIME_ZONE_INFORMATION rules_for(WORD year) {
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(year, /*pdtzi=*/nullptr, &zone)) {
    GetTimeZoneInformation(&zone);
  }
  return zone;
}

bool local_of(Milliseconds moment, SYSTEMTIME* local) {
  SYSTEMTIME utc;
  if (!utc_of(moment, &utc)) return false;
  const TIME_ZONE_INFORMATION zone = rules_for(utc.wYear);
  return SystemTimeToTzSpecificLocalTime(&zone, &utc, local);
}

// The moment of a local time of the runner's zone that the zone neither
// skips nor repeats: the tables' local times are at noon or thereabouts.
bool moment_of_local(const SYSTEMTIME& local, Milliseconds* moment) {
  const TIME_ZONE_INFORMATION zone = rules_for(local.wYear);
  SYSTEMTIME utc;
  return TzSpecificLocalTimeToSystemTime(&zone, &local, &utc) &&
         moment_of_utc(utc, moment);
}

Milliseconds now() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  return ticks_of(time) / kTicksPerMillisecond;
}

// A moment as a row gives it: its fields, in UTC or in the runner's local
// time, and then so many milliseconds later.
struct Given {
  bool local;
  Fields fields;
  Milliseconds later = 0;
};

bool moment_of(const Given& given, Milliseconds* moment) {
  const SYSTEMTIME time = system_time_of(given.fields);
  if (!(given.local ? moment_of_local(time, moment)
                    : moment_of_utc(time, moment))) {
    return false;
  }
  *moment += given.later;
  return true;
}

// What a value shows of a moment: its date and time, local or UTC, and the
// offset between them.
struct Shown {
  Milliseconds moment;
  bool utc;
  SYSTEMTIME time;
  long offset_minutes;  // local less UTC; 0 in UTC
};

bool shown_of(Milliseconds moment, bool utc, Shown* shown) {
  shown->moment = moment;
  shown->utc = utc;
  Milliseconds clock;
  if (!(utc ? utc_of(moment, &shown->time) : local_of(moment, &shown->time)) ||
      !moment_of_utc(shown->time, &clock)) {
    return false;
  }
  shown->offset_minutes = static_cast<long>((clock - moment) / (60 * kSecond));
  return true;
}

// Days from 1601-01-01, a Monday, to the date of time.
long long day_number(const SYSTEMTIME& time) {
  SYSTEMTIME date{};
  date.wYear = time.wYear;
  date.wMonth = time.wMonth;
  date.wDay = time.wDay;
  Milliseconds moment = 0;
  moment_of_utc(date, &moment);
  return moment / kDay;
}

// 1 Monday to 7 Sunday.
unsigned iso_weekday(const SYSTEMTIME& time) {
  return static_cast<unsigned>(day_number(time) % 7 + 1);
}

// The ISO 8601 week of the date of time: the week belongs to the year of
// its Thursday, and counts from the week of that year's first Thursday.
void iso_week(const SYSTEMTIME& time, unsigned* year, unsigned* week) {
  const long long day = day_number(time);
  const long long thursday = day - day % 7 + 3;
  SYSTEMTIME of_thursday{};
  utc_of(thursday * kDay, &of_thursday);
  SYSTEMTIME first{};
  first.wYear = of_thursday.wYear;
  first.wMonth = 1;
  first.wDay = 1;
  *year = of_thursday.wYear;
  *week = static_cast<unsigned>((thursday - day_number(first)) / 7 + 1);
}

constexpr const char* kMonthNames[] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdayNames[] = {"Monday", "Tuesday",  "Wednesday",
                                         "Thursday", "Friday", "Saturday",
                                         "Sunday"};

void put_signed(Buffer* out, long long number, size_t digits = 1) {
  if (number < 0) out->put("-");
  const unsigned long long size = static_cast<unsigned long long>(
      number < 0 ? -number : number);
  out->put(decimal(size, digits).text);
}

// Writes layout with the fields of shown in place of %Y (year, four
// digits), %y (two), %M, %D, %h, %n, %s (two digits each), %z (the
// milliseconds, three), %c (the hundredths, two), %w (ISO weekday), %a and
// %A (its English name, three letters and whole), %b and %B (the month's),
// %V and %G (ISO week, two digits, and its year, four), %O (the offset as
// ISO 8601 writes it, Z in UTC), %W (as wmic does, +060) and %E (Unix
// seconds, rounded down). Any other byte stands for itself.
Buffer expected_text(const char* layout, const Shown& shown) {
  const SYSTEMTIME& t = shown.time;
  unsigned week_year = 0, week = 0;
  iso_week(t, &week_year, &week);
  const unsigned weekday = iso_weekday(t);
  const long offset = shown.offset_minutes;
  const unsigned long minutes =
      static_cast<unsigned long>(offset < 0 ? -offset : offset);
  Buffer out{};
  for (const char* c = layout; *c != '\0'; ++c) {
    if (*c != '%') {
      out.put(Text{c, 1});
      continue;
    }
    switch (*++c) {
      case 'Y': out.put(decimal(t.wYear, 4).text); break;
      case 'y': out.put(decimal(t.wYear % 100u, 2).text); break;
      case 'M': out.put(decimal(t.wMonth, 2).text); break;
      case 'D': out.put(decimal(t.wDay, 2).text); break;
      case 'h': out.put(decimal(t.wHour, 2).text); break;
      case 'n': out.put(decimal(t.wMinute, 2).text); break;
      case 's': out.put(decimal(t.wSecond, 2).text); break;
      case 'z': out.put(decimal(t.wMilliseconds, 3).text); break;
      case 'c': out.put(decimal(t.wMilliseconds / 10u, 2).text); break;
      case 'w': out.put(decimal(weekday).text); break;
      case 'a': out.put(Text{kWeekdayNames[weekday - 1], 3}); break;
      case 'A': out.put(kWeekdayNames[weekday - 1]); break;
      case 'b': out.put(Text{kMonthNames[t.wMonth - 1], 3}); break;
      case 'B': out.put(kMonthNames[t.wMonth - 1]); break;
      case 'V': out.put(decimal(week, 2).text); break;
      case 'G': out.put(decimal(week_year, 4).text); break;
      case 'O':
        if (shown.utc) {
          out.put("Z");
        } else {
          out.put(offset < 0 ? "-" : "+").put(decimal(minutes / 60, 2).text);
          out.put(":").put(decimal(minutes % 60, 2).text);
        }
        break;
      case 'W':
        out.put(offset < 0 ? "-" : "+").put(decimal(minutes, 3).text);
        break;
      case 'E':
        put_signed(&out, floor_divide(shown.moment - kUnixEpoch, kSecond));
        break;
      default: out.put("%?");
    }
  }
  return out;
}

// Builds "/PRINT <options>" or another command line's arguments in text.
struct WideLine {
  wchar_t text[kMaxPath];
};

WideLine wide_line(const wchar_t* first, const wchar_t* second = L"",
                   const wchar_t* third = L"") {
  WideLine line{};
  append(line.text, kMaxPath, first);
  append(line.text, kMaxPath, second);
  append(line.text, kMaxPath, third);
  return line;
}

// The trace of a row named by its command line, in UTF-8.
struct RowName {
  char text[3 * kMaxPath];
};

RowName row_name(const wchar_t* arguments) {
  RowName name{};
  WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, arguments, /*cchWideChar=*/-1,
                      name.text, static_cast<int>(sizeof name.text) - 1,
                      /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  return name;
}

// Runs the program in folder with arguments, and checks that it ends with
// status 0, writes nothing to standard error and no TMPSET.BAT, and prints
// one line; returns the line without its CR LF, or an empty text where
// there is none.
Bytes printed(const Folder& folder, const wchar_t* arguments) {
  Bytes out{};
  const ProcessResult run = spawn(folder, nullptr, arguments);
  if (!run.ran) return out;
  expect_status("the run", 0, run.status);
  expect_file("the standard error", text(""),
              read_bytes(folder, L"stderr.txt"));
  expect_true("no TMPSET.BAT", !exists(folder, L"TMPSET.BAT"));
  out = read_bytes(folder, L"stdout.txt");
  if (!out.exists || out.size < 2 ||
      !equal(Text{out.data + out.size - 2, 2}, text("\r\n"))) {
    const Text actual = out.view();
    fail("the standard output is not one line", nullptr, &actual);
    out.exists = false;
    out.size = 0;
    return out;
  }
  out.size -= 2;
  return out;
}

// A row of values: the program run with /PRINT and options, and the value
// of the moment given, in local time or UTC, written out by layout.
struct ValueRow {
  const wchar_t* options;
  Given moment;
  bool utc;
  const char* layout;
};

void expect_values(const ValueRow* rows, size_t count) {
  Folder folder;
  if (!new_folder(&folder)) return;
  for (size_t r = 0; r < count; ++r) {
    const ValueRow& row = rows[r];
    const RowName name = row_name(row.options);
    Trace trace(name.text);
    Milliseconds moment;
    Shown shown;
    if (!moment_of(row.moment, &moment) ||
        !shown_of(moment, row.utc, &shown)) {
      fail("Windows cannot convert the row's moment", nullptr, nullptr);
      continue;
    }
    const Buffer expected = expected_text(row.layout, shown);
    const Bytes value = printed(folder, wide_line(L"/PRINT ", row.options).text);
    if (value.exists) expect_bytes("the value", expected.view(), value.view());
  }
}

// Whether text is a whole number in decimal, with a sign where negative;
// stores it in *number.
bool read_number(Text text, long long* number) {
  size_t at = text.size > 0 && text.data[0] == '-' ? 1 : 0;
  if (at == text.size) return false;
  long long value = 0;
  for (; at < text.size; ++at) {
    if (text.data[at] < '0' || text.data[at] > '9') return false;
    value = value * 10 + (text.data[at] - '0');
  }
  *number = text.data[0] == '-' ? -value : value;
  return true;
}

// A number a run prints, reckoned from the clock's readings around it: the
// age of moment, or with no moment the clock's Unix seconds.
struct ClockRow {
  const wchar_t* arguments;
  bool epoch;
  Milliseconds moment;
};

// Checks that the program, run with the row's arguments, prints the whole
// number that a reading of the clock from before the run to after it gives.
void expect_of_the_clock(const Folder& folder, const ClockRow& row) {
  const RowName name = row_name(row.arguments);
  Trace trace(name.text);
  const Milliseconds first = now();
  const Bytes value = printed(folder, row.arguments);
  const Milliseconds last = now();
  if (!value.exists) return;
  // Both are rounded as the program rounds them: toward zero, and down.
  const long long low = row.epoch
                            ? floor_divide(first - kUnixEpoch, kSecond)
                            : (first - row.moment) / kSecond;
  const long long high = row.epoch ? floor_divide(last - kUnixEpoch, kSecond)
                                   : (last - row.moment) / kSecond;
  long long number = 0;
  if (!read_number(value.view(), &number) || number < low || number > high) {
    Buffer range{};
    put_signed(&range, low);
    range.put(" to ");
    put_signed(&range, high);
    const Text expected = range.view();
    const Text actual = value.view();
    fail("not the number of a reading of the clock around the run", &expected,
         &actual);
  }
}

// Sets the last-write time of the file or folder at path; fails the case
// where it cannot.
void set_write_time(const wchar_t* path, long long ticks) {
  const HANDLE file = CreateFileW(
      path, FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, /*hTemplateFile=*/nullptr);
  const FILETIME time = file_time_of(ticks);
  const bool set = file != INVALID_HANDLE_VALUE &&
                   SetFileTime(file, /*lpCreationTime=*/nullptr,
                               /*lpLastAccessTime=*/nullptr, &time);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!set) fail("cannot set a file's last-write time", nullptr, nullptr);
}

long long ticks_of_fields(const Fields& fields, long long extra_ticks) {
  Milliseconds moment = 0;
  moment_of_utc(system_time_of(fields), &moment);
  return moment * kTicksPerMillisecond + extra_ticks;
}

// The folder of the /FILE: cases, with a blank and letters beyond ASCII in
// its name, and what it holds: each with the time it was last written, in
// UTC, and ticks of 100 ns below the millisecond, which the program cuts.
#define QVT_DATED_FOLDER L"with blank \u03a3\u00e9"
struct DatedFile {
  const wchar_t* path;
  Fields written;
  long long extra_ticks;
};
constexpr DatedFile kDatedFiles[] = {
    {QVT_DATED_FOLDER L"\\a.log", {2024, 3, 15, 9, 30, 5, 412}, 7000},
    {QVT_DATED_FOLDER L"\\r\u00e9sum\u00e9 \u0416.log",
     {1999, 12, 31, 18, 0, 0, 0}, 0},
    // Last: a file made in the folder writes the folder.
    {QVT_DATED_FOLDER, {2023, 12, 31, 23, 59, 59, 999}, 9999},
};

void make_dated_files(const Folder& folder, const void*) {
  wchar_t path[kMaxPath];
  if (!path_in(folder, QVT_DATED_FOLDER, path) ||
      !CreateDirectoryW(path, /*lpSecurityAttributes=*/nullptr)) {
    fail("cannot make the folder of the dated files", nullptr, nullptr);
    return;
  }
  for (const DatedFile& file : kDatedFiles) {
    if (file.path != kDatedFiles[2].path) {
      write_bytes(folder, file.path, text("x\r\n"));
    }
  }
  for (const DatedFile& file : kDatedFiles) {
    if (path_in(folder, file.path, path)) {
      set_write_time(path, ticks_of_fields(file.written, file.extra_ticks));
    }
  }
}

// The bytes of wide in the OEM code page, in which the program writes where
// it has no console: '?' for a character the code page lacks.
Buffer oem_bytes(const wchar_t* wide) {
  Buffer out{};
  for (const wchar_t* c = wide; *c != L'\0'; ++c) {
    char bytes[8];
    BOOL lacking = FALSE;
    const int size = WideCharToMultiByte(
        CP_OEMCP, WC_NO_BEST_FIT_CHARS, c, 1, bytes,
        static_cast<int>(sizeof bytes), /*lpDefaultChar=*/nullptr, &lacking);
    if (size <= 0 || lacking) {
      out.put("?");
    } else {
      out.put(Text{bytes, static_cast<size_t>(size)});
    }
  }
  return out;
}

// A refused run: its arguments and the message after "Quorvanta: ".
struct RefusalRow {
  const wchar_t* arguments;
  Text message;
};

// Runs each row in a folder that holds TMPSET.BAT, and checks that the run
// ends with status 1 and the message alone, and leaves the file as it was.
void expect_refusals(const RefusalRow* rows, size_t count,
                     Prepare prepare = nullptr) {
  Folder folder;
  if (!new_folder(&folder)) return;
  if (prepare) prepare(folder, nullptr);
  for (size_t r = 0; r < count; ++r) {
    const RowName name = row_name(rows[r].arguments);
    Trace trace(name.text);
    write_bytes(folder, L"TMPSET.BAT", text(kOldFile));
    const ProcessResult run = spawn(folder, nullptr, rows[r].arguments);
    if (!run.ran) continue;
    expect_status("the run", 1, run.status);
    expect_file("the standard output", text(""),
                read_bytes(folder, L"stdout.txt"));
    Buffer message{};
    message.put("Quorvanta: ").put(rows[r].message).put("\r\n");
    expect_file("the standard error", message.view(),
                read_bytes(folder, L"stderr.txt"));
    expect_file("TMPSET.BAT as it was", text(kOldFile),
                read_bytes(folder, L"TMPSET.BAT"));
  }
}

}  // namespace

void given_moment_gives_its_values() {
  // Each form of /AT:, in the zone the cases run in: a moment with an
  // offset, or Z, is that point in time; one without is a local time of the
  // zone, and a date alone its midnight; @ gives Unix seconds; wmic's shape
  // gives its offset in minutes, one to three digits, and microseconds,
  // which are cut.
  constexpr Fields kMarch15{2024, 3, 15, 9, 30, 5, 412};
  const ValueRow rows[] = {
      {L"/AT:2024-03-15T09:30:05Z /ISO", {false, {2024, 3, 15, 9, 30, 5, 0}},
       false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15t09:30:05.412z /UTC /ISO", {false, kMarch15}, true,
       "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T09:30:05.412Z /WMIC", {false, kMarch15}, false,
       "%Y%M%D%h%n%s.%z000%W"},
      {L"/AT:2024-03-15T09:30:05.4+05:45 \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {false, {2024, 3, 15, 3, 45, 5, 400}}, false, "%Y-%M-%D %h:%n:%s.%z"},
      {L"/AT:2024-03-15T09:30:05.41-03:30 /UTC \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {false, {2024, 3, 15, 13, 0, 5, 410}}, true, "%Y-%M-%D %h:%n:%s.%z"},
      {L"/AT:2024-03-15T09:30:05 /ISO", {true, {2024, 3, 15, 9, 30, 5, 0}},
       false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-07-01T12:00:00.001 /WMIC",
       {true, {2024, 7, 1, 12, 0, 0, 1}}, false, "%Y%M%D%h%n%s.%z000%W"},
      {L"/AT:2024-03-15 \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {true, {2024, 3, 15, 0, 0, 0, 0}}, false, "%Y-%M-%D %h:%n:%s.%z"},
      {L"/AT:2024-01-15 /UTC /ISO", {true, {2024, 1, 15, 0, 0, 0, 0}}, true,
       "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:@1710491405 /ISO", {false, {2024, 3, 15, 8, 30, 5, 0}}, false,
       "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:@-1.5 /UTC \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {false, {1969, 12, 31, 23, 59, 58, 500}}, true, "%Y-%M-%D %h:%n:%s.%z"},
      {L"/AT:20240315093005.412000+060 /UTC /WMIC",
       {false, {2024, 3, 15, 8, 30, 5, 412}}, true, "%Y%M%D%h%n%s.%z000%W"},
      {L"/AT:20240315093005.412999-210 /UTC /WMIC",
       {false, {2024, 3, 15, 13, 0, 5, 412}}, true, "%Y%M%D%h%n%s.%z000%W"},
      {L"/AT:20240315093005.412000+60 /WMIC",
       {false, {2024, 3, 15, 8, 30, 5, 412}}, false, "%Y%M%D%h%n%s.%z000%W"},
      {L"/AT:20240315093005.000000+0 /UTC /ISO",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:1601-01-01T00:00:00Z /UTC /ISO", {false, {1601, 1, 1, 0, 0, 0, 0}},
       true, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:9999-12-31T23:59:59.999Z /UTC \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {false, {9999, 12, 31, 23, 59, 59, 999}}, true, "%Y-%M-%D %h:%n:%s.%z"},
  };
  expect_values(rows, sizeof rows / sizeof rows[0]);
}

void tokens_and_quoted_text_show_the_moment() {
  // The names in English, the hundredths cut, the ISO week and its year at
  // the ends of years, and text in single quotes as it stands, '' a quote.
  const ValueRow rows[] = {
      {L"/AT:2024-03-15T09:30:05.419Z /UTC \"/F:ddd dddd mmm mmmm zz\"",
       {false, {2024, 3, 15, 9, 30, 5, 419}}, true, "%a %A %b %B %c"},
      {L"/AT:2024-09-03T00:00:00.059Z /UTC \"/F:dddd mmmm zz zzz\"",
       {false, {2024, 9, 3, 0, 0, 0, 59}}, true, "%A %B %c %z"},
      {L"/AT:2024-03-15T23:30:00Z \"/F:dddd dd mmmm yyyy\"",
       {false, {2024, 3, 15, 23, 30, 0, 0}}, false, "%A %D %B %Y"},
      {L"/AT:2020-12-31T12:00:00Z /UTC /F:wwww-ww-w",
       {false, {2020, 12, 31, 12, 0, 0, 0}}, true, "%G-%V-%w"},
      {L"/AT:2021-01-03T12:00:00Z /UTC /F:wwww-ww-w",
       {false, {2021, 1, 3, 12, 0, 0, 0}}, true, "%G-%V-%w"},
      {L"/AT:2024-12-30T12:00:00Z /UTC /F:wwww-ww-w",
       {false, {2024, 12, 30, 12, 0, 0, 0}}, true, "%G-%V-%w"},
      {L"/AT:1601-01-01T00:00:00Z /UTC /F:wwww-ww-w-dddd",
       {false, {1601, 1, 1, 0, 0, 0, 0}}, true, "%G-%V-%w-%A"},
      {L"/AT:9999-12-31T23:59:59Z /UTC /F:wwww-ww-w-dddd",
       {false, {9999, 12, 31, 23, 59, 59, 0}}, true, "%G-%V-%w-%A"},
      {L"/AT:2024-12-30T12:00:00 /F:wwww'-W'ww-w",
       {true, {2024, 12, 30, 12, 0, 0, 0}}, false, "%G-W%V-%w"},
      {L"/AT:2024-03-15T09:30:05Z /UTC /F:yyyymmdd'T'hhnnss'Z'",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "%Y%M%DT%h%n%sZ"},
      {L"/AT:2024-03-15T09:30:05Z /UTC \"/F:'week 'ww\"",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "week %V"},
      {L"/AT:2024-03-15T09:30:05Z /UTC /F:hh''nn",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "%h'%n"},
      {L"/AT:2024-03-15T09:30:05Z /UTC \"/F:'it''s' hh\"",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "it's %h"},
      {L"/AT:2024-03-15T09:30:05Z /UTC /F:'yyyy'yyyy''''",
       {false, {2024, 3, 15, 9, 30, 5, 0}}, true, "yyyy%Y''"},
  };
  expect_values(rows, sizeof rows / sizeof rows[0]);
}

void add_moves_the_moment() {
  // Months, then days, on the date of the local wall-clock time (UTC's with
  // /UTC), a day the month lacks becoming its last; then hours, minutes and
  // seconds as elapsed time. The local times are at noon, which no zone
  // skips or repeats.
  const ValueRow rows[] = {
      {L"/AT:2024-03-31T12:00:00 /ADD:-1M /ISO",
       {true, {2024, 2, 29, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-01-31T12:00:00 /ADD:+1M /ISO",
       {true, {2024, 2, 29, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-01-31T12:00:00 /ADD:13m /ISO",
       {true, {2025, 2, 28, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-02-29T12:00:00 /ADD:+1Y /ISO",
       {true, {2025, 2, 28, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T12:00:00 /ADD:-1d /ISO",
       {true, {2024, 3, 14, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T12:00:00 /ADD:-2W+3H /ISO",
       {true, {2024, 3, 1, 12, 0, 0, 0}, 3 * kHour}, false,
       "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T12:00:00 /ADD:+1y-12m+7D-1w /ISO",
       {true, {2024, 3, 15, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T12:00:00.250 /ADD:-90S \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       {true, {2024, 3, 15, 12, 0, 0, 250}, -90 * kSecond}, false,
       "%Y-%M-%D %h:%n:%s.%z"},
      {L"/AT:2024-03-15T12:00:00 /ADD:+1N-60s+1h-3600S /ISO",
       {true, {2024, 3, 15, 12, 0, 0, 0}}, false, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T12:00:00Z /ADD:+100000H /UTC /ISO",
       {false, {2024, 3, 15, 12, 0, 0, 0}, 100000 * kHour}, true,
       "%Y-%M-%DT%h:%n:%s%O"},
      // In a zone east of UTC, the local date is 31 March, and a month back
      // the 29th of February would be a day earlier.
      {L"/AT:2024-03-30T23:30:00Z /UTC /ADD:-1M /ISO",
       {false, {2024, 2, 29, 23, 30, 0, 0}}, true, "%Y-%M-%DT%h:%n:%s%O"},
      // A local time given, its point in time moved on the UTC calendar.
      {L"/AT:2024-03-15T12:00:00 /UTC /ADD:+1D /ISO",
       {true, {2024, 3, 15, 12, 0, 0, 0}, kDay}, true, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:2024-03-15T09:30:05Z /UTC /ADD:+1H /ISO",
       {false, {2024, 3, 15, 10, 30, 5, 0}}, true, "%Y-%M-%DT%h:%n:%s%O"},
      {L"/AT:1601-01-02T00:00:00Z /UTC /ADD:-1D /EPOCH",
       {false, {1601, 1, 1, 0, 0, 0, 0}}, true, "%E"},
  };
  expect_values(rows, sizeof rows / sizeof rows[0]);
}

void epoch_and_age_of_the_clock_and_of_a_file() {
  // /EPOCH floors, /AGE counts toward zero from the moment to the clock's
  // reading; the clock is read once, so an offset alone is its own age.
  const ValueRow fixed[] = {
      {L"/AT:@1710491405 /EPOCH", {false, {2024, 3, 15, 8, 30, 5, 0}}, false,
       "%E"},
      {L"/AT:2024-03-15T09:30:05.999Z /EPOCH",
       {false, {2024, 3, 15, 9, 30, 5, 999}}, false, "%E"},
      {L"/AT:@-0.001 /UTC /EPOCH", {false, {1969, 12, 31, 23, 59, 59, 999}},
       true, "%E"},
      {L"/AT:1601-01-01T00:00:00Z /UTC /EPOCH",
       {false, {1601, 1, 1, 0, 0, 0, 0}}, true, "%E"},
      {L"/AT:9999-12-31T23:59:59.999Z /UTC /EPOCH",
       {false, {9999, 12, 31, 23, 59, 59, 999}}, true, "%E"},
  };
  expect_values(fixed, sizeof fixed / sizeof fixed[0]);

  Folder folder;
  if (!new_folder(&folder)) return;
  struct Exact {
    const wchar_t* arguments;
    const char* value;
  };
  const Exact exact[] = {
      {L"/PRINT /AGE", "0"},
      {L"/PRINT /ADD:-90S /AGE", "90"},
      {L"/PRINT /ADD:+2H /AGE", "-7200"},
      {L"/PRINT /ADD:-1W /UTC /AGE", "604800"},
  };
  for (const Exact& row : exact) {
    const RowName name = row_name(row.arguments);
    Trace trace(name.text);
    const Bytes value = printed(folder, row.arguments);
    if (value.exists) {
      expect_bytes("the value", Text{row.value, length_of(row.value)},
                   value.view());
    }
  }

  // A file written a day before, to the 100 ns.
  const long long written =
      (now() - kDay) * kTicksPerMillisecond + 1234;
  const Milliseconds written_ms = written / kTicksPerMillisecond;
  write_bytes(folder, L"old.log", text("x\r\n"));
  wchar_t path[kMaxPath];
  if (!path_in(folder, L"old.log", path)) return;
  set_write_time(path, written);
  Shown shown;
  shown_of(written_ms, /*utc=*/true, &shown);
  {
    Trace trace("/PRINT /FILE:old.log /EPOCH");
    const Bytes value = printed(folder, L"/PRINT /FILE:old.log /EPOCH");
    if (value.exists) {
      expect_bytes("the value", expected_text("%E", shown).view(),
                   value.view());
    }
  }
  const long long hundred_seconds_ago = (now() - kUnixEpoch) / kSecond - 100;
  const WideLine at_line = wide_line(
      L"/PRINT /AGE /AT:@",
      decimal<wchar_t>(static_cast<unsigned long long>(hundred_seconds_ago))
          .text);
  const ClockRow rows[] = {
      {L"/PRINT /FILE:old.log /AGE", false, written_ms},
      {L"/PRINT /AGE /FILE:old.log /ADD:+24H", false, written_ms + kDay},
      {at_line.text, false, hundred_seconds_ago * kSecond + kUnixEpoch},
      {L"/PRINT /EPOCH", true, 0},
      {L"/PRINT /EPOCH /UTC", true, 0},
  };
  for (const ClockRow& row : rows) expect_of_the_clock(folder, row);
}

void file_gives_its_write_time() {
  // The last-write time of a file or folder, to the millisecond, cut; the
  // path relative to the current folder or whole, with blanks and any
  // character, quoted as the whole argument or from the path on.
  Folder folder;
  if (!new_folder(&folder)) return;
  make_dated_files(folder, nullptr);
  struct Row {
    const wchar_t* arguments;
    const DatedFile& file;
    bool utc;
    const char* layout;
  };
  wchar_t whole[kMaxPath] = L"\"/FILE:";
  append(whole, kMaxPath, folder.path);
  append(whole, kMaxPath, L"\\" QVT_DATED_FOLDER L"\\a.log\" /UTC /ISO");
  const Row rows[] = {
      {L"\"/FILE:" QVT_DATED_FOLDER
       L"\\a.log\" /UTC \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       kDatedFiles[0], true, "%Y-%M-%D %h:%n:%s.%z"},
      {L"/FILE:\"" QVT_DATED_FOLDER L"\\a.log\" /ISO", kDatedFiles[0], false,
       "%Y-%M-%DT%h:%n:%s%O"},
      {whole, kDatedFiles[0], true, "%Y-%M-%DT%h:%n:%s%O"},
      {L"\"/FILE:" QVT_DATED_FOLDER L"\\r\u00e9sum\u00e9 \u0416.log\" /WMIC",
       kDatedFiles[1], false, "%Y%M%D%h%n%s.%z000%W"},
      {L"\"/FILE:" QVT_DATED_FOLDER
       L"\" /UTC \"/F:yyyy-mm-dd hh:nn:ss.zzz\"",
       kDatedFiles[2], true, "%Y-%M-%D %h:%n:%s.%z"},
  };
  for (const Row& row : rows) {
    const RowName name = row_name(row.arguments);
    Trace trace(name.text);
    Milliseconds moment = 0;
    moment_of_utc(system_time_of(row.file.written), &moment);
    Shown shown;
    if (!shown_of(moment, row.utc, &shown)) {
      fail("Windows cannot convert the file's time", nullptr, nullptr);
      continue;
    }
    const Buffer expected = expected_text(row.layout, shown);
    const Bytes value =
        printed(folder, wide_line(L"/PRINT ", row.arguments).text);
    if (value.exists) expect_bytes("the value", expected.view(), value.view());
  }
}

void file_is_read_through_cmd() {
  // The path reaches the program as cmd passes it on, in UTF-16: from the
  // environment, whatever the code pages; and the value is CALLed.
  Buffer batch{};
  batch.line("@echo off");
  run_captured(&batch, text("\"/FILE:%QVT_PATH%\" /UTC "
                            "\"/F:yyyy-mm-dd hh:nn:ss.zzz\" STAMP"));
  batch.line("call TMPSET.BAT").line(">variable.txt echo [%STAMP%]");
  SetEnvironmentVariableW(L"QVT_PATH", kDatedFiles[0].path);
  const BatchRun run = run_batch(batch.view(), {.prepare = make_dated_files});
  SetEnvironmentVariableW(L"QVT_PATH", nullptr);
  if (!run.ran) return;
  expect_captured(run, text("0\r\n"), text(""), text(""));
  expect_file("TMPSET.BAT", text("SET STAMP=2024-03-15 09:30:05.412\r\n"),
              run.read(L"TMPSET.BAT"));
  expect_file("the variable after the CALL",
              text("[2024-03-15 09:30:05.412]\r\n"), run.read(L"variable.txt"));
}

void unreadable_file_is_refused() {
  // The refusal names the path as given, its first 40 bytes in the code
  // page the program writes in, and why, as the failure report does.
  Buffer shown_path{};
  shown_path.put("cannot read the time of '")
      .put(oem_bytes(QVT_DATED_FOLDER L"\\missing \u0416.log").view())
      .put("': File not found");
  const RefusalRow rows[] = {
      {L"/FILE:missing.log X",
       text("cannot read the time of 'missing.log': File not found")},
      {L"/FILE:nowhere\\a.log X",
       text("cannot read the time of 'nowhere\\a.log': Invalid filename")},
      {L"\"/FILE:" QVT_DATED_FOLDER L"\\missing \u0416.log\" X",
       shown_path.view()},
      {L"/FILE:a123456789b123456789c123456789d123456789e.log X",
       text("cannot read the time of "
            "'a123456789b123456789c123456789d123456789': File not found")},
  };
  expect_refusals(rows, sizeof rows / sizeof rows[0], make_dated_files);
}

#define QVT_NO_MOMENT \
  " is no moment: 2024-03-15T09:30:05, 2024-03-15, @SECONDS or wmic's shape"
#define QVT_NO_OFFSET \
  " is no offset: terms such as -1D or +2W-3H, units Y M W D H N S"
#define QVT_OUT_OF_RANGE "the moment lies outside the years 1601 to 9999"

void refused_moment_changes_nothing() {
  // Every refusal of the moment's options, over an existing TMPSET.BAT.
  const RefusalRow rows[] = {
      {L"/AT:yesterday X", text("'/AT:yesterday'" QVT_NO_MOMENT)},
      {L"/AT: X", text("'/AT:'" QVT_NO_MOMENT)},
      {L"/AT:2024-02-30 X", text("'/AT:2024-02-30'" QVT_NO_MOMENT)},
      {L"/AT:2024-03-15T24:00:00 X",
       text("'/AT:2024-03-15T24:00:00'" QVT_NO_MOMENT)},
      {L"/AT:2024-03-15T09:30:60 X",
       text("'/AT:2024-03-15T09:30:60'" QVT_NO_MOMENT)},
      {L"/AT:2024-03-15T09:30:05.4123 X",
       text("'/AT:2024-03-15T09:30:05.4123'" QVT_NO_MOMENT)},
      {L"/AT:20240315093005.412000+1234 X",
       text("'/AT:20240315093005.412000+1234'" QVT_NO_MOMENT)},
      {L"/AT:2024-03-15T09:30:05+05:45:00XXXXXXXXXXXXXXXX X",
       text("'/AT:2024-03-15T09:30:05+05:45:00XXXXXXXX'" QVT_NO_MOMENT)},
      {L"/ADD:-1X X", text("'/ADD:-1X'" QVT_NO_OFFSET)},
      {L"/ADD: X", text("'/ADD:'" QVT_NO_OFFSET)},
      {L"/ADD:1234567D X", text("'/ADD:1234567D'" QVT_NO_OFFSET)},
      {L"/ADD:+-1D X", text("'/ADD:+-1D'" QVT_NO_OFFSET)},
      {L"/ADD:1D2 X", text("'/ADD:1D2'" QVT_NO_OFFSET)},
      {L"/FILE: X", text("'/FILE:' has an empty path")},
      {L"/AT X", text("'/AT' needs ':' and a moment")},
      {L"/FILE X", text("'/FILE' needs ':' and a path")},
      {L"/ADD X", text("'/ADD' needs ':' and an offset")},
      {L"/F X", text("'/F' needs ':' and a pattern")},
      {L"/AT:@0 /AT:@1 X", text("'/AT:' is given twice")},
      {L"/FILE:a /FILE:b X", text("'/FILE:' is given twice")},
      {L"/ADD:1D /ADD:1D X", text("'/ADD:' is given twice")},
      {L"/EPOCH /EPOCH X", text("'/EPOCH' is given twice")},
      {L"/AGE /AGE X", text("'/AGE' is given twice")},
      {L"/AT:@0 /FILE:a X", text("'/FILE:' cannot go with '/AT:'")},
      {L"/FILE:a /AT:@0 X", text("'/AT:' cannot go with '/FILE:'")},
      {L"/ISO /EPOCH X", text("'/EPOCH' cannot go with '/ISO'")},
      {L"/AGE /WMIC X", text("'/WMIC' cannot go with '/AGE'")},
      {L"/EPOCH /AGE X", text("'/AGE' cannot go with '/EPOCH'")},
      {L"/F:yyyy'T X", text("a quote in /F: is not closed")},
      {L"\"/F:'it''s\" X", text("a quote in /F: is not closed")},
      {L"/AT:1600-12-31T23:59:59Z /UTC X", text(QVT_OUT_OF_RANGE)},
      {L"/AT:@-11644473601 /UTC X", text(QVT_OUT_OF_RANGE)},
      {L"/AT:@253402300800 /UTC X", text(QVT_OUT_OF_RANGE)},
      {L"/AT:9999-12-31T23:59:59Z /UTC /ADD:+1S X", text(QVT_OUT_OF_RANGE)},
      {L"/AT:1601-01-01T00:00:00Z /UTC /ADD:-1D X", text(QVT_OUT_OF_RANGE)},
      {L"/AT:2024-03-15T12:00:00Z /UTC /ADD:-999999D X",
       text(QVT_OUT_OF_RANGE)},
      {L"/AT:9999-12-31 /UTC /ADD:+1Y X", text(QVT_OUT_OF_RANGE)},
      {L"/PARTS A=B", text("'/PARTS' cannot go with '=' in the variable name")},
  };
  expect_refusals(rows, sizeof rows / sizeof rows[0]);
}

void option_after_the_name_is_refused() {
  // An argument after the name that starts with '/' and a letter is an
  // option in the wrong place, its first 40 bytes shown; any other is still
  // ignored.
  const RefusalRow refused[] = {
      {L"X /UTC", text("'/UTC' follows the name; options go before it")},
      {L"/F:yyyy mm /PRINT",
       text("'/PRINT' follows the name; options go before it")},
      {L"X Y /iso", text("'/iso' follows the name; options go before it")},
      {L"X /Q", text("'/Q' follows the name; options go before it")},
      {L"X /AT:@0", text("'/AT:@0' follows the name; options go before it")},
      {L"X \"/UTC and more\"",
       text("'/UTC and more' follows the name; options go before it")},
      {L"X /UTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTC",
       text("'/UTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTCUTC' follows the name; "
            "options go before it")},
  };
  expect_refusals(refused, sizeof refused / sizeof refused[0]);

  Folder folder;
  if (!new_folder(&folder)) return;
  const ProcessResult run = spawn(folder, nullptr, L"X /? --help -y /1 \"\"");
  if (!run.ran) return;
  expect_status("the run with arguments after the name", 0, run.status);
  expect_file("the standard error", text(""),
              read_bytes(folder, L"stderr.txt"));
  const Bytes file = read_bytes(folder, L"TMPSET.BAT");
  bool stamp = file.exists && file.size == 21 &&
               equal(Text{file.data, 6}, text("SET X=")) &&
               file.data[12] == '-' &&
               equal(Text{file.data + 19, 2}, text("\r\n"));
  for (size_t i = 6; stamp && i < 19; ++i) {
    stamp = i == 12 || (file.data[i] >= '0' && file.data[i] <= '9');
  }
  const Text actual = file.view();
  if (!stamp) fail("TMPSET.BAT is not X's stamp line", nullptr, &actual);
}

// The lines of TMPSET.BAT that `/PARTS P` writes for time.
Buffer parts_file(const SYSTEMTIME& time) {
  Shown shown{};
  shown.time = time;
  shown.utc = true;
  return expected_text(
      "SET P=%y%M%D-%h%n%s\r\nSET P_YEAR=%Y\r\nSET P_MONTH=%M\r\n"
      "SET P_DAY=%D\r\nSET P_HOUR=%h\r\nSET P_MINUTE=%n\r\n"
      "SET P_SECOND=%s\r\nSET P_MS=%z\r\nSET P_WEEKDAY=%w\r\n",
      shown);
}

void parts_of_a_given_moment() {
  // Each part of the moment in UTC with /UTC, else in local time.
  struct Row {
    const wchar_t* arguments;
    bool utc;
  };
  const Row rows[] = {
      {L"/AT:2024-03-15T09:30:05.412+01:00 /UTC /PARTS P", true},
      {L"/AT:2024-03-15T09:30:05.412+01:00 /PARTS P", false},
      {L"/AT:2024-12-29T23:59:59.999Z /UTC /PARTS P", true},
  };
  const Fields utc_fields[] = {{2024, 3, 15, 8, 30, 5, 412},
                               {2024, 3, 15, 8, 30, 5, 412},
                               {2024, 12, 29, 23, 59, 59, 999}};
  Folder folder;
  if (!new_folder(&folder)) return;
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    const RowName name = row_name(rows[r].arguments);
    Trace trace(name.text);
    Milliseconds moment = 0;
    Shown shown;
    if (!moment_of_utc(system_time_of(utc_fields[r]), &moment) ||
        !shown_of(moment, rows[r].utc, &shown)) {
      fail("Windows cannot convert the row's moment", nullptr, nullptr);
      continue;
    }
    const ProcessResult run = spawn(folder, nullptr, rows[r].arguments);
    if (!run.ran) continue;
    expect_status("the run", 0, run.status);
    expect_file("the standard error", text(""),
                read_bytes(folder, L"stderr.txt"));
    expect_file("TMPSET.BAT", parts_file(shown.time).view(),
                read_bytes(folder, L"TMPSET.BAT"));
  }
}

void utc_parts_of_the_clock() {
  // /UTC /PARTS of the clock: every part of one UTC reading, between the
  // clock's readings around the run.
  Folder folder;
  if (!new_folder(&folder)) return;
  const Milliseconds first = now();
  const ProcessResult run = spawn(folder, nullptr, L"/UTC /PARTS P");
  const Milliseconds last = now();
  if (!run.ran) return;
  expect_status("the run", 0, run.status);
  expect_file("the standard error", text(""),
              read_bytes(folder, L"stderr.txt"));
  // Each millisecond the run may have read is tried in turn.
  const Bytes file = read_bytes(folder, L"TMPSET.BAT");
  for (Milliseconds moment = first; moment <= last; ++moment) {
    SYSTEMTIME time;
    if (utc_of(moment, &time) && equal(parts_file(time).view(), file.view())) {
      return;
    }
  }
  Shown from{}, to{};
  utc_of(first, &from.time);
  utc_of(last, &to.time);
  from.utc = to.utc = true;
  Buffer message{};
  message.put("TMPSET.BAT is not the parts of a UTC reading from ")
      .put(expected_text("%h:%n:%s.%z", from).view())
      .put(" to ")
      .put(expected_text("%h:%n:%s.%z", to).view());
  const Text actual = file.view();
  fail(message.c_str(), nullptr, &actual);
}

}  // namespace e2e
