#pragma once

enum class MessageIcon { None, Exclamation, Information };

// Whether the box belongs to the program's window (it then stays in front of
// a full-screen window) or to none (boxes about the window itself).
enum class MessageOwner { None, ProgramWindow };

// A modal message box with an OK button. Every message also goes to stderr;
// with VARDELIX_NO_MODAL=1 in the environment the box itself is skipped, so
// tests never block.
void showMessage(const char* text, const char* title, MessageIcon icon,
                 MessageOwner owner = MessageOwner::None);
