#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile sig_atomic_t noted = 0;

// Stands for SDL's handler: it only notes the signal and carries on.
void noteOnly(int) {
  noted = 1;
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> {
 protected:
  // Orphaned grandchildren come to this process, so their end can be waited for.
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(TerminationSignalsTest, WhileHeldTheSignalEndsTheProcessAndItsChildren) {
  const int number = GetParam();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::signal(number, noteOnly);
    EndOnTerminationSignals guard;
    // The child that draws a box, as SDL forks one.
    const pid_t box = fork();
    if (box == 0) {
      for (;;) pause();
    }
    (void)!write(pipeEnds[1], &box, sizeof box);
    for (;;) pause();
  }
  pid_t box = 0;
  ASSERT_EQ(read(pipeEnds[0], &box, sizeof box), static_cast<ssize_t>(sizeof box));
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  ASSERT_EQ(kill(program, number), 0);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process lived on";
  EXPECT_EQ(WTERMSIG(status), number);
  // The kill is on its way once the process has ended; a box that outlives a
  // long grace is one the guard left up.
  pid_t ended = 0;
  for (int i = 0; i < 2000 && ended == 0; ++i) {
    ended = waitpid(box, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) kill(box, SIGKILL);
  ASSERT_EQ(ended, box) << "the box child lived on";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_P(TerminationSignalsTest, AfterwardsThePreviousHandlerIsBack) {
  const int number = GetParam();
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::signal(number, noteOnly);
    { EndOnTerminationSignals guard; }
    std::raise(number);
    _exit(noted ? 7 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
