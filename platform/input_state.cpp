#include "platform/input_state.h"

std::uint8_t KeyState[256] = {};
std::uint8_t MouseButtons[2] = {};

namespace {

// Stands in until the platform installs the real seam: no window, no cursor.
class NullViewSeam final : public ViewSeam {
 public:
  Viewport viewport() override { return {}; }
  void cursorPosition(int& x, int& y) override { x = y = 0; }
  void warpCursor(int, int) override {}
};

NullViewSeam nullSeam;
ViewSeam* installed = &nullSeam;

}  // namespace

ViewSeam& viewSeam() {
  return *installed;
}

void installViewSeam(ViewSeam* seam) {
  installed = seam ? seam : &nullSeam;
}
