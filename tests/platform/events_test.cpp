/*
 * Feeds hand-made SDL events into the real queue and checks the window messages that
 * takeWindowMessage turns them into. The fixture owns a video subsystem and one window per test,
 * and its helpers build events, push them and drain the queue into a vector. Order matters
 * throughout, since messages are compared one by one with the expected list. An event that should
 * be dropped is pushed among others, so a stray message shows up as a wrong count.
 */
#include "platform/events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual_keys.h"
#include "platform/window.h"

namespace {

// The dummy video driver gives a real SDL event queue and window ids without
// a display.
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the video subsystem starts, because SDL picks its driver then; the 1
    // overwrites a value already in the environment.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    windowHandle = SDL_CreateWindow("events", 0, 0, 64, 64, 0);
    ASSERT_NE(windowHandle, nullptr) << SDL_GetError();
    // Creating the window can queue events of its own, so they are thrown away here and a test
    // sees only what it pushes.
    drain();
  }
  void TearDown() override {
    // The window goes before the subsystem it belongs to.
    SDL_DestroyWindow(windowHandle);
    windowHandle = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Takes messages until takeWindowMessage returns false, keeping the order they came in.
  static std::vector<WindowMessage> drain() {
    std::vector<WindowMessage> taken;
    WindowMessage message;
    while (takeWindowMessage(message)) taken.push_back(message);
    return taken;
  }
  // SDL copies the event into its queue, so passing the address of the local parameter is enough.
  // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a negative
  // number on error.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  static SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    // Looked up from the key in the current layout, so that key and position agree as they would
    // in a real press.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
  }
  static SDL_Event button(Uint32 type, Uint8 which) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    return e;
  }
  SDL_Event window(Uint8 what, int a = 0, int b = 0, Uint32 id = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // SDL never gives a window the id 0, so 0 can stand for the fixture's own window.
    e.window.windowID = id ? id : SDL_GetWindowID(windowHandle);
    e.window.event = what;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
  }
};

void expectMessages(const std::vector<WindowMessage>& got, const std::vector<WindowMessage>& want) {
  // Asserted, so that a shorter expected list is never indexed past its end. The path is not
  // compared; the file drop test checks it itself.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << "message " << i;
    EXPECT_EQ(got[i].first, want[i].first) << "message " << i;
    EXPECT_EQ(got[i].second, want[i].second) << "message " << i;
  }
}

TEST_F(EventsTest, KeysAndButtons) {
  push(key(SDL_KEYDOWN, SDLK_w));
  // A repeat is passed on as one more KeyDown, hence the two equal entries at the head of the
  // expected list.
  push(key(SDL_KEYDOWN, SDLK_w, KMOD_NONE, 1));  // auto-repeat
  push(key(SDL_KEYDOWN, SDLK_q, KMOD_LALT));     // system key: dropped
  push(key(SDL_KEYDOWN, SDLK_F10));              // system key: dropped
  push(key(SDL_KEYUP, SDLK_w, KMOD_LALT));       // a release is never lost
  push(key(SDL_KEYDOWN, SDLK_RETURN));           // no code: dropped
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE));
  push(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT));
  push(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE));
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1));  // dropped
  expectMessages(drain(), {{MessageKind::KeyDown, kVkW, 0},
                           {MessageKind::KeyDown, kVkW, 0},
                           {MessageKind::KeyUp, kVkW, 0},
                           {MessageKind::LeftButtonDown, 0, 0},
                           {MessageKind::MiddleButtonDown, 0, 0},
                           {MessageKind::RightButtonUp, 0, 0},
                           {MessageKind::MiddleButtonUp, 0, 0}});

  // Ctrl held makes a left press a take-hold press.
  SDL_SetModState(KMOD_LCTRL);
  // SDL's button event has no modifier field, so Ctrl is set as SDL's global state. It stays on
  // until the queue has been drained and is cleared before the comparison, so a failure there
  // can't leave it set.
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
  const std::vector<WindowMessage> withCtrl = drain();
  SDL_SetModState(KMOD_NONE);
  expectMessages(withCtrl, {{MessageKind::LeftButtonDown, kButtonWithCtrl, 0}});
}

TEST_F(EventsTest, ADroppedFileComesWithItsPathAndEveryEventReachesTheTap) {
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = SDL_strdup("/tmp/a mesh.obj");  // freed by the taking
  push(drop);
  SDL_Event begin{};
  begin.type = SDL_DROPBEGIN;  // no message, but the tap sees it
  push(begin);
  push(key(SDL_KEYDOWN, SDLK_TAB));
  std::vector<Uint32> tapped;
  std::vector<WindowMessage> taken;
  WindowMessage message;
  // The second argument is called with each raw event, including those that give no message: three
  // events are tapped here, but only two messages come out.
  while (takeWindowMessage(message, [&](const SDL_Event& e) { tapped.push_back(e.type); }))
    taken.push_back(message);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].kind, MessageKind::FileDrop);
  EXPECT_EQ(taken[0].path, "/tmp/a mesh.obj");
  EXPECT_EQ(taken[1].kind, MessageKind::KeyDown);
  EXPECT_EQ(taken[1].first, std::uint32_t{kVkTab});
  EXPECT_EQ(tapped, (std::vector<Uint32>{SDL_DROPFILE, SDL_DROPBEGIN, SDL_KEYDOWN}));
}

TEST_F(EventsTest, AReleaseLetsGoOfTheCodeItsKeyWasPressedAs) {
  // Keypad 8 pressed with NumLock on is the digit; NumLock goes off before
  // the release, which must still let go of the digit, not of the arrow.
  push(key(SDL_KEYDOWN, SDLK_KP_8, KMOD_NUM));
  // NumLock is off in this event, yet the expected release is kVk8, the code of the press before
  // it. The next pair runs the other way: pressed as kVkUp, released as kVkUp although NumLock is
  // on by then.
  push(key(SDL_KEYUP, SDLK_KP_8, KMOD_NONE));
  push(key(SDL_KEYDOWN, SDLK_KP_8, KMOD_NONE));
  push(key(SDL_KEYUP, SDLK_KP_8, KMOD_NUM));
  push(key(SDL_KEYUP, SDLK_KP_9, KMOD_NONE));  // never pressed: as the key reads now
  expectMessages(drain(), {{MessageKind::KeyDown, kVk8, 0},
                           {MessageKind::KeyUp, kVk8, 0},
                           {MessageKind::KeyDown, kVkUp, 0},
                           {MessageKind::KeyUp, kVkUp, 0},
                           {MessageKind::KeyUp, kVkPageUp, 0}});
}

TEST_F(EventsTest, WindowEvents) {
  // A height of 0 is passed on as it is, packed with the width into the second field.
  push(window(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 0));
  // In an Activation message the low half tells whether the window is active and the high half
  // whether it is minimized: (0, 1) here, (1, 0) on restore and (0, 0) on lost focus.
  push(window(SDL_WINDOWEVENT_MINIMIZED));
  push(window(SDL_WINDOWEVENT_RESTORED));
  push(window(SDL_WINDOWEVENT_FOCUS_LOST));
  push(window(SDL_WINDOWEVENT_CLOSE));
  // An id that isn't the fixture window's gives no message. Of the two Close messages expected
  // below, one is from the close event above and the other from SDL_QUIT.
  push(window(SDL_WINDOWEVENT_CLOSE, 0, 0, SDL_GetWindowID(windowHandle) + 100));  // stale window
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  expectMessages(drain(), {{MessageKind::Size, 0, packLowHigh(300, 0)},
                           {MessageKind::Activation, packLowHigh(0, 1), 0},
                           {MessageKind::Activation, packLowHigh(1, 0), 0},
                           {MessageKind::Activation, packLowHigh(0, 0), 0},
                           {MessageKind::Close, 0, 0},
                           {MessageKind::Close, 0, 0}});
}

TEST_F(EventsTest, QuitRequestComesAfterEverythingPending) {
  // Posted before the key is pushed, yet it must come out after it, with the 4 in the first field.
  postQuitMessage(4);
  push(key(SDL_KEYDOWN, SDLK_F4));
  expectMessages(drain(), {{MessageKind::KeyDown, kVkF4, 0}, {MessageKind::Quit, 4, 0}});
}

}  // namespace
