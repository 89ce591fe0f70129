#pragma once

enum class MessageIcon { Exclamation, Information };

// A modal message box with an OK button. Every message also goes to stderr;
// with VARDELIX_NO_MODAL=1 in the environment the box itself is skipped, so
// tests never block.
void showMessage(const char* text, const char* title, MessageIcon icon);
