#include "app/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/globals.h"
#include "app/shell.h"
#include "platform/input_state.h"
#include "platform/window.h"
#include "tests/app/shell_fakes.h"
#include "world/diagnostics.h"

namespace {

namespace fs = std::filesystem;

const std::string kOpenFull = "open Vardelix 640x480/16 full=1";
const std::string kOpenWindowed = "open Vardelix 640x480/16 full=0";

WindowMessage keyDown(int vk) {
  return {MessageKind::KeyDown, static_cast<std::uint32_t>(vk), 0};
}

// Runs the program in a fresh folder holding an empty data/.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::reset();
    previous_ = fs::current_path();
    char pattern[] = "/tmp/vardelix-driver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "data");
    fs::current_path(folder_);
  }
  void TearDown() override {
    if (logStream.attached()) logStream.close();
    if (debugFile) std::fclose(debugFile);
    debugFile = nullptr;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  // The Escape command posts its quit request, as the real one does.
  static void escapeQuits() {
    fakes::onKeyCommand = [](int vk) {
      if (vk == 27) postQuitMessage(0);
    };
  }

  fs::path previous_, folder_;
};

TEST_F(DriverTest, PendingMessagesAreHandledBeforeEachFrame) {
  escapeQuits();
  fullscreenFlag = 0;  // the driver asks for a fullscreen window regardless
  substepsPerFrame = 2;
  fakes::pending = {keyDown(116), {MessageKind::Size, 0, packLowHigh(300, 200)}};
  fakes::onDraw = [](int frame) {
    if (frame == 0) fakes::pending = {keyDown(27)};
  };

  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(fakes::calls, (std::vector<std::string>{kOpenFull, "startup", "key 116 down=0",
                                                    "resize 300x200", "step", "step", "draw",
                                                    "swap", "key 27 down=0", "close", "shutdown"}));
  EXPECT_TRUE(fs::exists("data/outer.txt"));
  EXPECT_TRUE(fs::exists("data/debug.txt"));
  EXPECT_FALSE(logStream.attached());
}

TEST_F(DriverTest, QuitCodeBecomesTheExitStatus) {
  fakes::onDraw = [](int) { postQuitMessage(3); };
  EXPECT_EQ(runProgram(), 3);
}

TEST_F(DriverTest, EscapeByteEndsTheLoopWithoutSwapping) {
  fakes::onDraw = [](int frame) {
    if (frame == 1) KeyState[27] = 1;
  };
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(fakes::count("draw"), 2);
  EXPECT_EQ(fakes::count("swap"), 1);
  ASSERT_GE(fakes::calls.size(), 3u);
  EXPECT_EQ(fakes::calls[fakes::calls.size() - 3], "draw");
}

TEST_F(DriverTest, LoopEndedByTheEscapeByteReturnsTheLastMessagesParameter) {
  // A key-up of A is the last message taken before an idle pass finds the
  // Escape byte set.
  fakes::onDraw = [](int frame) {
    if (frame == 0) fakes::pending = {{MessageKind::KeyUp, 65, 0}};
    if (frame == 1) KeyState[27] = 1;
  };
  EXPECT_EQ(runProgram(), 65);
}

TEST_F(DriverTest, MinimisedWindowRunsNoFrameButStillSwaps) {
  substepsPerFrame = 1;
  fakes::pending = {{MessageKind::Activation, packLowHigh(0, 1), 0}};
  fakes::onSwap = [](int swap) {
    if (swap == 2) fakes::pending = {{MessageKind::Activation, packLowHigh(1, 0), 0}};
  };
  fakes::onDraw = [](int) { KeyState[27] = 1; };
  // The restore message was the last one taken: active, not minimised.
  EXPECT_EQ(runProgram(), static_cast<int>(packLowHigh(1, 0)));
  EXPECT_EQ(fakes::calls, (std::vector<std::string>{kOpenFull, "startup", "swap", "swap", "swap",
                                                    "step", "draw", "close", "shutdown"}));
}

TEST_F(DriverTest, F12ReopensAsAnOrdinaryWindowAndClearsItsByte) {
  escapeQuits();
  fakes::onDraw = [](int frame) {
    if (frame == 0) fakes::pending = {keyDown(123)};
    if (frame == 2) {
      EXPECT_EQ(KeyState[123], 0);
      fakes::pending = {keyDown(27)};
    }
  };
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(fakes::calls,
            (std::vector<std::string>{kOpenFull, "startup", "draw", "swap", "key 123 down=0",
                                      "draw", "swap", "close", kOpenWindowed, "draw", "swap",
                                      "key 27 down=0", "close", "shutdown"}));
}

TEST_F(DriverTest, FailedRecreationEndsAtOnceWithStatusZero) {
  fakes::openResults = {true, false};
  fakes::onDraw = [](int) {
    KeyState[123] = 1;
    postQuitMessage(5);  // never taken
  };
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(fakes::calls, (std::vector<std::string>{kOpenFull, "startup", "draw", "swap", "close",
                                                    kOpenWindowed}));
  EXPECT_TRUE(logStream.attached()) << "the log is left as it was";
}

TEST_F(DriverTest, FailedFirstWindowEndsBeforeTheScene) {
  fakes::openResults = {false};
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(fakes::calls, (std::vector<std::string>{kOpenFull}));
}

TEST_F(DriverTest, FrameReadsTheStepCountBeforeEveryStep) {
  struct Case {
    int substeps;
    int stepsWhenUnchanged;
  } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}};
  for (const Case& c : cases) {
    fakes::reset();
    substepsPerFrame = c.substeps;
    EXPECT_TRUE(runFrame());
    EXPECT_EQ(fakes::count("step"), c.stepsWhenUnchanged) << c.substeps;
    EXPECT_EQ(fakes::calls.back(), "draw");
  }
  fakes::reset();
  substepsPerFrame = 5;
  fakes::onStep = [] { substepsPerFrame = 2; };
  runFrame();
  EXPECT_EQ(fakes::count("step"), 2);
}

}  // namespace
