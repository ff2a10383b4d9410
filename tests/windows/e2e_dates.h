// The Windows end-to-end cases of the run's moment: /AT:, /FILE:, /ADD:, the
// values /EPOCH and /AGE, the pattern's names, weeks and quoted text, and
// what is refused. Each value is reckoned here from the moment, with
// Windows's own conversions in the runner's zone and arithmetic of this file,
// never the program's: on Windows itself the values are pinned without a
// faked clock.
#ifndef QUORVANTA_TESTS_WINDOWS_E2E_DATES_H_
#define QUORVANTA_TESTS_WINDOWS_E2E_DATES_H_

namespace e2e {

void given_moment_gives_its_values();
void tokens_and_quoted_text_show_the_moment();
void add_moves_the_moment();
void epoch_and_age_of_the_clock_and_of_a_file();
void file_gives_its_write_time();
void file_is_read_through_cmd();
void unreadable_file_is_refused();
void refused_moment_changes_nothing();
void option_after_the_name_is_refused();
void parts_of_a_given_moment();
void utc_parts_of_the_clock();

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_E2E_DATES_H_
