#include "app/message_handler.h"

#include "app/shell.h"

long handleWindowMessage(const WindowMessage& message, WindowSystem& window, Program& program) {
  if (program.interceptMessage(message)) return 0;
  switch (message.kind) {
    case MessageKind::Size:
      window.resizeView(lowWord(message.second), highWord(message.second));
      return 0;
    case MessageKind::Activation:
      // Only minimising stops the frames; losing the focus alone does not.
      windowActive = highWord(message.first) == 0 ? 1 : 0;
      return 0;
    case MessageKind::Close:
      // The window is not destroyed here: the driver closes it on its way out.
      postQuitMessage(0);
      return 0;
    case MessageKind::KeyDown:
      // The command runs while its own key still reads as up.
      if (message.first < 256) {
        program.runKeyCommand(static_cast<int>(message.first));
        KeyState[message.first] = 1;
      }
      return 0;
    case MessageKind::KeyUp:
      if (message.first < 256) KeyState[message.first] = 0;
      return 0;
    case MessageKind::LeftButtonDown:
      MouseButtons[0] = 1;
      return 0;
    case MessageKind::LeftButtonUp:
      MouseButtons[0] = 0;
      return 0;
    case MessageKind::RightButtonDown:
      MouseButtons[1] = 1;
      return 0;
    case MessageKind::RightButtonUp:
      MouseButtons[1] = 0;
      return 0;
    case MessageKind::Quit:
    case MessageKind::MiddleButtonDown:
    case MessageKind::MiddleButtonUp:
    case MessageKind::FileDrop:
      return 0;
  }
  return 0;
}
