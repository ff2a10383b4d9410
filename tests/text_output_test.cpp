// Tests of the buffered output on a file whose every write fails: a full
// disk, /dev/full.
#include "text_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    fd_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_NE(-1, fd_);
    out_.handle = fd_;
    out_.hand_over_lines = false;
    out_.used = 0;
  }
  void TearDown() override { close(fd_); }

  int fd_ = -1;
  TextOutput out_;
};

}  // namespace

TEST_F(FullDisk, LineThatFillsTheBufferFailsThere) {
  // Lines of 60 bytes and CR LF: the third fills the 128-byte buffer, whose
  // hand-over fails at once, not at the close.
  const std::string line(60, 'L');
  EXPECT_EQ(0, write_line(&out_, line.data(), line.size()));
  EXPECT_EQ(0, write_line(&out_, line.data(), line.size()));
  const IoResult failed = write_line(&out_, line.data(), line.size());
  EXPECT_NE(0, failed);
  // The failed bytes are dropped: what is left is the third line's tail.
  EXPECT_LT(out_.used, kTextBufferSize);
}

TEST_F(FullDisk, PendingBytesFailAtTheFlush) {
  EXPECT_EQ(0, write_line(&out_, "SET N=1", 7));
  EXPECT_NE(0, flush_text_output(&out_));
  EXPECT_EQ(0u, out_.used);
  // Nothing is pending after the failure, so nothing fails again.
  EXPECT_EQ(0, flush_text_output(&out_));
}

TEST(ConsoleOutput, EachLineHandedOverAtItsEnd) {
  // A console's lines go out whole: here a pipe stands for it, read back.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  TextOutput out{fds[1], true, 0, {}};
  EXPECT_EQ(0, write_line(&out, "one", 3));
  EXPECT_EQ(0u, out.used);
  char back[8];
  EXPECT_EQ(5, read(fds[0], back, sizeof back));
  EXPECT_EQ("one\r\n", std::string(back, 5));
  close(fds[0]);
  close(fds[1]);
}
