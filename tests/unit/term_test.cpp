// Unit tests of the wait for terminal input: the interrupt key ends it
// whenever it is pressed, and input ends it otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cell.h"
#include "term.h"

namespace {

// A pipe as the terminal, the interrupt key as a handler that raises the flag,
// and an alarm that ends the test binary if a wait never returns.
class AwaitInput : public ::testing::Test {
 protected:
  int ends[2] = {-1, -1};
  struct sigaction saved = {};

  void SetUp() override {
    ASSERT_EQ(pipe(ends), 0);
    struct sigaction action = {};
    action.sa_handler = [](int) { interrupt_requested = 1; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved);
    interrupt_requested = 0;
    alarm(10);
  }

  void TearDown() override {
    alarm(0);
    interrupt_requested = 0;
    sigaction(SIGINT, &saved, nullptr);
    close(ends[0]);
    close(ends[1]);
  }
};

TEST_F(AwaitInput, ReturnsWhenInputIsThere) {
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  EXPECT_TRUE(await_input(ends[0]));
  EXPECT_EQ(interrupt_requested, 0);
}

// The key pressed between the prompt and the wait: a plain read would block.
TEST_F(AwaitInput, InterruptBeforeTheWaitEndsIt) {
  raise(SIGINT);
  ASSERT_EQ(interrupt_requested, 1);
  EXPECT_FALSE(await_input(ends[0]));
}

TEST_F(AwaitInput, InterruptDuringTheWaitEndsIt) {
  pid_t waiter = getpid();
  pid_t presser = fork();
  ASSERT_GE(presser, 0);
  if (presser == 0) {
    usleep(50000);
    kill(waiter, SIGINT);
    _exit(0);
  }
  EXPECT_FALSE(await_input(ends[0]));
  EXPECT_EQ(interrupt_requested, 1);
  waitpid(presser, nullptr, 0);
}

// The key wins over input that is already there: the line is discarded.
TEST_F(AwaitInput, InterruptWinsOverInput) {
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  raise(SIGINT);
  EXPECT_FALSE(await_input(ends[0]));
}

}  // namespace
