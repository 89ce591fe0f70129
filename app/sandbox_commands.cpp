/*
 * Holds the two tables the panel shows: commands, each with a key code that Sandbox::apply can
 * run, and controls, which are only text. Both are built on the first call and live until the
 * program ends, so the references stay valid.
 */
#include "app/sandbox_commands.h"

#include "platform/virtual_keys.h"

const std::vector<OverlayCommand>& sandboxCommands() {
  // The middle text is only a label, and the code is what a button sends. Pause names two keys but
  // needs one code, since runKeyCommand treats both alike.
  static const std::vector<OverlayCommand> commands = {
      {"Load Blue", "F1", kVkF1},
      {"Load Green", "F2", kVkF2},
      {"Load gman", "F3", kVkF3},
      {"Place the model loaded last", "F5", kVkF5},
      {"Add a particle", "F4", kVkF4},
      {"Link neighbours", "F6", kVkF6},
      {"Release fixed particles", "F7", kVkF7},
      {"Build a ball", "F8", kVkF8},
      {"Next render preset", "F9", kVkF9},
      {"Particle dump to data/debug.txt", "F11", kVkF11},
      {"Camera dump to data/debug.txt", "3", kVk3},
      {"One more step per frame", "Page Up", kVkPageUp},
      {"One fewer step per frame", "Page Down", kVkPageDown},
      {"Save the world", "P", kVkP},
      {"Reload the saved world", "R", kVkR},
      {"Pause / resume", "Pause, B", kVkPause},
      {"One frame's steps (paused)", "N", kVkN},
      {"Restart, without saved.phy", "Home", kVkHome},
      {"Screenshot", "C", kVkC},
      {"Pin / unpin the held particle", "V", kVkV},
      {"Leave full screen", "F12", kVkF12},
      {"Hide this panel", "Tab", kVkTab},
      {"Quit", "Escape", kVkEscape},
  };
  return commands;
}

const std::vector<OverlayControl>& sandboxControls() {
  // These have no key code because they act while held, which a single click cannot do.
  static const std::vector<OverlayControl> controls = {
      {"W A S D", "walk"},
      {"mouse, arrows", "look (the mouse while this panel is hidden)"},
      {"Space", "jump"},
      {"left / right button", "push beam"},
      {"middle, Ctrl + left", "hold a particle in sight and pull it"},
      {"I K, J L, Y H", "move the emitter"},
      {"G", "the emitter sheds particles"},
  };
  return controls;
}
