/*
 * Runs the whole program loop against a fake window and fake program parts, and compares the order
 * of the calls they record. A test queues messages or sets key bytes from inside the draw and swap
 * callbacks, which is how it acts at a chosen frame. The loop ends through a quit message, the
 * Escape byte or a window that fails to open, and each way has its own exit status and closing
 * calls. Key bytes, the log and the debug file are globals, so the fixture has to leave them clean
 * for the next test.
 */
#include "app/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/globals.h"
#include "app/shell.h"
#include "platform/virtual_keys.h"
#include "tests/app/shell_fixture.h"
#include "world/diagnostics.h"

namespace {

namespace fs = std::filesystem;

// These must match, letter for letter, the line that the fake openWindow records.
const std::string kOpenFull = "open Vardelix 640x480/16 full=1";
const std::string kOpenWindowed = "open Vardelix 640x480/16 full=0";

WindowMessage keyDown(int vk) {
  return {MessageKind::KeyDown, static_cast<std::uint32_t>(vk), 0};
}

// Runs the program in a fresh folder holding an empty data/.
class DriverTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    previous_ = fs::current_path();
    char pattern[] = "/tmp/vardelix-driver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The program writes data/outer.txt and data/debug.txt by relative name, so data/ must exist
    // in the folder entered below.
    fs::create_directories(folder_ / "data");
    fs::current_path(folder_);
  }
  void TearDown() override {
    // A run that ends early can leave the log attached. Opening an attached log fails, so the next
    // test would start with a log in the failed state.
    if (logStream.attached()) logStream.close();
    if (debugFile) std::fclose(debugFile);
    debugFile = nullptr;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  // The Escape command posts its quit request, as the real one does.
  void escapeQuits() {
    program.onKeyCommand = [](int vk) {
      if (vk == kVkEscape) postQuitMessage(0);
    };
  }
  int run() { return runProgram(window, program); }

  fs::path previous_, folder_;
};

// F5 is key 116, logged with down=0 because the command runs before the byte is set. Both queued
// messages come before the first step. Escape is queued during the draw, so that frame is still
// swapped, and the quit it posts ends the loop before a second frame.
TEST_F(DriverTest, PendingMessagesAreHandledBeforeEachFrame) {
  escapeQuits();
  window.fullscreen = 0;  // the driver asks for a fullscreen window regardless
  substepsPerFrame = 2;
  window.pending = {keyDown(kVkF5), {MessageKind::Size, 0, packLowHigh(300, 200)}};
  program.onDraw = [this](int frame) {
    if (frame == 0) window.pending = {keyDown(kVkEscape)};
  };

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{kOpenFull, "startup", "key 116 down=0",
                                               "resize 300x200", "step", "step", "draw", "swap",
                                               "key 27 down=0", "close", "shutdown"}));
  EXPECT_TRUE(fs::exists("data/outer.txt"));
  EXPECT_TRUE(fs::exists("data/debug.txt"));
  EXPECT_FALSE(logStream.attached());
}

TEST_F(DriverTest, QuitCodeBecomesTheExitStatus) {
  program.onDraw = [](int) { postQuitMessage(3); };
  EXPECT_EQ(run(), 3);
}

// The byte is set during the second draw, and the loop stops before that frame is swapped: two
// draws, one swap.
TEST_F(DriverTest, EscapeByteEndsTheLoopWithoutSwapping) {
  program.onDraw = [](int frame) {
    if (frame == 1) KeyState[kVkEscape] = 1;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(count("draw"), 2);
  EXPECT_EQ(count("swap"), 1);
  ASSERT_GE(calls().size(), 3u);
  // The last two calls are close and shutdown, so the third from the end is the last thing the
  // loop itself did.
  EXPECT_EQ(calls()[calls().size() - 3], "draw");
}

TEST_F(DriverTest, LoopEndedByTheEscapeByteReturnsTheLastMessagesParameter) {
  // A key-up of A is the last message taken before an idle pass finds the
  // Escape byte set.
  program.onDraw = [this](int frame) {
    if (frame == 0) window.pending = {{MessageKind::KeyUp, kVkA, 0}};
    if (frame == 1) KeyState[kVkEscape] = 1;
  };
  // 65 is the key code of A, carried as the first parameter of the key-up message.
  EXPECT_EQ(run(), 65);
}

// The first message minimises the window, so three passes swap without a step or a draw. The third
// swap, number 2 counted from 0, queues the restore. The next pass steps and draws, and the Escape
// byte set in that draw ends the loop before another swap.
TEST_F(DriverTest, MinimisedWindowRunsNoFrameButStillSwaps) {
  substepsPerFrame = 1;
  window.pending = {{MessageKind::Activation, packLowHigh(0, 1), 0}};
  window.onSwap = [this](int swap) {
    if (swap == 2) window.pending = {{MessageKind::Activation, packLowHigh(1, 0), 0}};
  };
  program.onDraw = [](int) { KeyState[kVkEscape] = 1; };
  // The restore message was the last one taken: active, not minimised.
  EXPECT_EQ(run(), static_cast<int>(packLowHigh(1, 0)));
  EXPECT_EQ(calls(), (std::vector<std::string>{kOpenFull, "startup", "swap", "swap", "swap", "step",
                                               "draw", "close", "shutdown"}));
}

// F12 pressed after frame 0 does not act at once: frame 1 is still drawn and swapped, and only
// then is the window closed and opened again. Frame 2 is the first in the new window and finds the
// byte cleared. The scene is not built a second time.
TEST_F(DriverTest, F12ReopensAsAnOrdinaryWindowAndClearsItsByte) {
  escapeQuits();
  program.onDraw = [this](int frame) {
    if (frame == 0) window.pending = {keyDown(kVkF12)};
    if (frame == 2) {
      EXPECT_EQ(KeyState[kVkF12], 0);
      window.pending = {keyDown(kVkEscape)};
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{kOpenFull, "startup", "draw", "swap", "key 123 down=0",
                                      "draw", "swap", "close", kOpenWindowed, "draw", "swap",
                                      "key 27 down=0", "close", "shutdown"}));
}

TEST_F(DriverTest, FailedRecreationEndsAtOnceWithStatusZero) {
  // The first opening succeeds and the second, caused by F12, fails. After that neither close nor
  // shutdown is called.
  window.openResults = {true, false};
  program.onDraw = [this](int) {
    KeyState[kVkF12] = 1;
    postQuitMessage(5);  // never taken
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{kOpenFull, "startup", "draw", "swap", "close",
                                               kOpenWindowed}));
  EXPECT_TRUE(logStream.attached()) << "the log is left as it was";
}

// Escape is queued in frame 1, the same frame after which F12 takes effect. The window is
// therefore re-created first, and key 27 is handled in the new one.
TEST_F(DriverTest, WindowedOptionOpensTheOrdinaryWindowFirst) {
  escapeQuits();
  program.onDraw = [this](int frame) {
    if (frame == 0) window.pending = {keyDown(kVkF12)};
    if (frame == 1) window.pending = {keyDown(kVkEscape)};
  };
  ProgramOptions options;
  options.windowed = true;
  EXPECT_EQ(runProgram(window, program, options), 0);
  // F12 still re-creates the same ordinary window.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         kOpenWindowed, "startup", "draw", "swap", "key 123 down=0", "draw", "swap",
                         "close", kOpenWindowed, "key 27 down=0", "close", "shutdown"}));
}

// With no window there is nothing to close, so neither startup, close nor shutdown may appear.
TEST_F(DriverTest, FailedFirstWindowEndsBeforeTheScene) {
  window.openResults = {false};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{kOpenFull}));
}

// Zero and negative counts run no step, yet the frame is still drawn.
TEST_F(DriverTest, FrameReadsTheStepCountBeforeEveryStep) {
  struct Case {
    int substeps;
    int stepsWhenUnchanged;
  } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}};
  for (const Case& c : cases) {
    platform.calls.clear();
    substepsPerFrame = c.substeps;
    EXPECT_TRUE(runFrame(program));
    EXPECT_EQ(count("step"), c.stepsWhenUnchanged) << c.substeps;
    EXPECT_EQ(calls().back(), "draw");
  }
  platform.calls.clear();
  substepsPerFrame = 5;
  // The first step lowers the count from 5 to 2. One step is done and 1 is below 2, so a second
  // runs; then 2 is not below 2 and the loop stops. A count read once at the start would give 5.
  program.onStep = [] { substepsPerFrame = 2; };
  runFrame(program);
  EXPECT_EQ(count("step"), 2);
}

}  // namespace
