// Runs the Windows end-to-end cases under GoogleTest:
// windows_e2e_test PATH\TO\quorvanta.exe [GoogleTest's options].
#include <gtest/gtest.h>

#include "e2e.h"
#include "helper.h"

namespace e2e {

void report_failure(const char* message, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << message;
}

void report_skip(const char* why, const char* file, int line) {
  GTEST_MESSAGE_AT_(file, line, why, ::testing::TestPartResult::kSkip);
}

}  // namespace e2e

namespace {

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(void (*run)()) : run_(run) {}
  void TestBody() override { run_(); }

 private:
  void (*run_)();
};

bool is_test_option(const wchar_t* argument) {
  const wchar_t kPrefix[] = L"--gtest_";
  for (size_t i = 0; i + 1 < sizeof kPrefix / sizeof kPrefix[0]; ++i) {
    if (argument[i] != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The path is read in UTF-16: the C run-time library's argv is in the
  // ANSI code page, which may lack its characters.
  const helper::Arguments& args = helper::arguments();
  const wchar_t* paths[helper::kMaxArguments];
  int count = 0;
  for (int i = 1; i < args.count && i < helper::kMaxArguments; ++i) {
    if (!is_test_option(args.values[i])) paths[count++] = args.values[i];
  }
  if (!e2e::set_up(paths, count)) return 2;
  for (size_t i = 0; i < e2e::kCaseCount; ++i) {
    void (*const run)() = e2e::kCases[i].run;
    testing::RegisterTest(
        e2e::kCases[i].suite, e2e::kCases[i].name,
        /*type_param=*/nullptr, /*value_param=*/nullptr, __FILE__, __LINE__,
        [run]() -> testing::Test* { return new CaseTest(run); });
  }
  const int result = RUN_ALL_TESTS();
  e2e::tear_down();
  // A filter that leaves no case would pass with nothing checked.
  if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    e2e::say("windows_e2e_test: no case matches the filter, so none ran\n");
    return 1;
  }
  return result;
}
