/*
 * Feeds single window messages to the handler and checks what each changes: key and button bytes,
 * the active flag, the pending quit request, or a recorded call to a fake. No loop runs here, so
 * every effect is that of the one message just handled.
 */
#include "app/message_handler.h"

#include <gtest/gtest.h>

#include "app/shell.h"
#include "platform/virtual_keys.h"
#include "tests/app/shell_fixture.h"

namespace {

class MessageHandlerTest : public ShellTest {
 protected:
  long handle(const WindowMessage& message) {
    return handleWindowMessage(message, window, program);
  }
};

WindowMessage keyDown(int vk) {
  return {MessageKind::KeyDown, static_cast<std::uint32_t>(vk), 0};
}

// The command sees the byte as it was before the press: 0 the first time, 1 on the repeat. A
// command can thus tell a new press from a held key.
TEST_F(MessageHandlerTest, KeyCommandRunsBeforeItsByteIsSetAndAgainOnRepeat) {
  std::vector<int> seenDuringCommand;
  program.onKeyCommand = [&](int vk) { seenDuringCommand.push_back(KeyState[vk]); };
  handle(keyDown(kVkF4));
  EXPECT_EQ(KeyState[kVkF4], 1);
  handle(keyDown(kVkF4));  // auto-repeat
  EXPECT_EQ(seenDuringCommand, (std::vector<int>{0, 1}));
  EXPECT_EQ(count("key 115 down=0"), 1);
  EXPECT_EQ(count("key 115 down=1"), 1);

  handle({MessageKind::KeyUp, kVkF4, 0});
  EXPECT_EQ(KeyState[kVkF4], 0);
  EXPECT_EQ(calls().size(), 2u) << "a key-up runs no command";
}

TEST_F(MessageHandlerTest, CodesOutsideTheTableAreIgnored) {
  // The fake would record a command for code 300, so an empty record shows that the handler
  // dropped it first.
  handle(keyDown(300));
  handle({MessageKind::KeyUp, 300, 0});
  EXPECT_TRUE(calls().empty());
}

// The active half makes no difference: 0 with 0 still gives 1, and 1 with 1 gives 0. The last row
// shows that the flag comes back after being cleared.
TEST_F(MessageHandlerTest, ActivationLooksOnlyAtMinimised) {
  struct Case {
    int active, minimised;
    std::uint8_t expected;
  } cases[] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
  for (const Case& c : cases) {
    handle({MessageKind::Activation, packLowHigh(c.active, c.minimised), 0});
    EXPECT_EQ(windowActive, c.expected) << "active " << c.active << " minimised " << c.minimised;
  }
}

// The height of 0 is passed on as it is; the handler does not correct it.
TEST_F(MessageHandlerTest, SizeReachesTheViewUnchangedIncludingHeightZero) {
  handle({MessageKind::Size, 0, packLowHigh(300, 0)});
  handle({MessageKind::Size, 0, packLowHigh(1280, 1024)});
  EXPECT_EQ(calls(), (std::vector<std::string>{"resize 300x0", "resize 1280x1024"}));
}

TEST_F(MessageHandlerTest, CloseRequestPostsQuitZeroAndLeavesTheWindow) {
  postQuitMessage(7);  // a stale code is replaced
  handle({MessageKind::Close, 0, 0});
  int code = -1;
  ASSERT_TRUE(takeQuitRequest(code));
  EXPECT_EQ(code, 0);
  // Taking the request also removes it, so the second call finds nothing.
  EXPECT_FALSE(takeQuitRequest(code)) << "one request, taken once";
  EXPECT_EQ(count("close"), 0);
}

// The rows build on one another and must stay in this order. The right button goes down while the
// left is still held, so that row expects both; each release must clear its own byte only.
TEST_F(MessageHandlerTest, MouseButtons) {
  struct Case {
    MessageKind kind;
    std::uint8_t left, right;
  } cases[] = {{MessageKind::LeftButtonDown, 1, 0},
               {MessageKind::RightButtonDown, 1, 1},
               {MessageKind::LeftButtonUp, 0, 1},
               {MessageKind::RightButtonUp, 0, 0}};
  for (const Case& c : cases) {
    handle({c.kind, 0, 0});
    EXPECT_EQ(MouseButtons[0], c.left);
    EXPECT_EQ(MouseButtons[1], c.right);
  }
}

}  // namespace
