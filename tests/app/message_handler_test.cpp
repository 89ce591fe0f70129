#include "app/message_handler.h"

#include <gtest/gtest.h>

#include "app/shell.h"
#include "platform/input_state.h"
#include "tests/app/shell_fakes.h"

namespace {

class MessageHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes::reset(); }
};

WindowMessage keyDown(int vk) {
  return {MessageKind::KeyDown, static_cast<std::uint32_t>(vk), 0};
}

TEST_F(MessageHandlerTest, KeyCommandRunsBeforeItsByteIsSetAndAgainOnRepeat) {
  std::vector<int> seenDuringCommand;
  fakes::onKeyCommand = [&](int vk) { seenDuringCommand.push_back(KeyState[vk]); };
  handleWindowMessage(keyDown(115));
  EXPECT_EQ(KeyState[115], 1);
  handleWindowMessage(keyDown(115));  // auto-repeat
  EXPECT_EQ(seenDuringCommand, (std::vector<int>{0, 1}));
  EXPECT_EQ(fakes::count("key 115 down=0"), 1);
  EXPECT_EQ(fakes::count("key 115 down=1"), 1);

  handleWindowMessage({MessageKind::KeyUp, 115, 0});
  EXPECT_EQ(KeyState[115], 0);
  EXPECT_EQ(fakes::calls.size(), 2u) << "a key-up runs no command";
}

TEST_F(MessageHandlerTest, CodesOutsideTheTableAreIgnored) {
  handleWindowMessage(keyDown(300));
  handleWindowMessage({MessageKind::KeyUp, 300, 0});
  EXPECT_TRUE(fakes::calls.empty());
}

TEST_F(MessageHandlerTest, ActivationLooksOnlyAtMinimised) {
  struct Case {
    int active, minimised;
    std::uint8_t expected;
  } cases[] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
  for (const Case& c : cases) {
    handleWindowMessage({MessageKind::Activation, packLowHigh(c.active, c.minimised), 0});
    EXPECT_EQ(windowActive, c.expected) << "active " << c.active << " minimised " << c.minimised;
  }
}

TEST_F(MessageHandlerTest, SizeReachesTheViewUnchangedIncludingHeightZero) {
  handleWindowMessage({MessageKind::Size, 0, packLowHigh(300, 0)});
  handleWindowMessage({MessageKind::Size, 0, packLowHigh(1280, 1024)});
  EXPECT_EQ(fakes::calls, (std::vector<std::string>{"resize 300x0", "resize 1280x1024"}));
}

TEST_F(MessageHandlerTest, CloseRequestPostsQuitZeroAndLeavesTheWindow) {
  postQuitMessage(7);  // a stale code is replaced
  handleWindowMessage({MessageKind::Close, 0, 0});
  int code = -1;
  ASSERT_TRUE(takeQuitRequest(code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(takeQuitRequest(code)) << "one request, taken once";
  EXPECT_EQ(fakes::count("close"), 0);
}

TEST_F(MessageHandlerTest, MouseButtons) {
  struct Case {
    MessageKind kind;
    std::uint8_t left, right;
  } cases[] = {{MessageKind::LeftButtonDown, 1, 0},
               {MessageKind::RightButtonDown, 1, 1},
               {MessageKind::LeftButtonUp, 0, 1},
               {MessageKind::RightButtonUp, 0, 0}};
  for (const Case& c : cases) {
    handleWindowMessage({c.kind, 0, 0});
    EXPECT_EQ(MouseButtons[0], c.left);
    EXPECT_EQ(MouseButtons[1], c.right);
  }
}

}  // namespace
