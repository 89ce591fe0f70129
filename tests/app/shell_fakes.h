#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_message.h"

// The window system, world, scene and commands as the driver and the message
// handler see them, replaced by a recorder so their order can be checked.
namespace fakes {

// Every call, in order: "open 640x480 full=1", "close", "shutdown", "startup",
// "step", "draw", "swap", "key 115 down=0", "resize 300x0".
extern std::vector<std::string> calls;
// Messages the fake queue hands out; the quit request comes after them.
extern std::deque<WindowMessage> pending;
// Results of the next openWindow calls; true once they run out.
extern std::deque<bool> openResults;
// Runs inside drawScene, so a test can act between frames.
extern std::function<void(int frame)> onDraw;
extern std::function<void()> onStep;
extern std::function<void(int swap)> onSwap;
// Runs inside runKeyCommand, before the call is recorded.
extern std::function<void(int vk)> onKeyCommand;
extern int frames;
extern int swaps;

void reset();
int count(const std::string& call);

}  // namespace fakes
