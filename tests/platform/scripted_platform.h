#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

// A platform for tests: no window, no display. Each piece does what a test
// scripts and keeps what was asked of it, so a test can both drive the code
// and check what the code did to the platform.

// The window system as a recorder. Its calls go to `calls` in order ("open
// Vardelix 640x480/16 full=1", "close", "shutdown", "swap", "resize 300x0"),
// a log that a test may share with other recorders to see one order of all.
class ScriptedWindow final : public WindowSystem {
 public:
  explicit ScriptedWindow(std::vector<std::string>& log) : calls(log) {}

  std::uint8_t& fullscreenFlag() override { return fullscreen; }
  bool openWindow(const char* caption, int width, int height, int colourBits,
                  std::uint8_t request) override {
    char line[128];
    std::snprintf(line, sizeof line, "open %s %dx%d/%d full=%d", caption, width, height, colourBits,
                  request);
    calls.push_back(line);
    fullscreen = 0;
    if (openResults.empty()) return true;
    const bool opened = openResults.front();
    openResults.pop_front();
    return opened;
  }
  void closeWindow() override { calls.push_back("close"); }
  void shutdownWindowSystem() override { calls.push_back("shutdown"); }
  void resizeView(int width, int height) override {
    calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void swapWindowBuffers() override {
    calls.push_back("swap");
    const int swap = swaps++;
    if (onSwap) onSwap(swap);
  }
  // The pending messages first, then a posted quit request, as the real queue.
  bool takeWindowMessage(WindowMessage& message) override {
    if (!pending.empty()) {
      message = pending.front();
      pending.pop_front();
      return true;
    }
    int code = 0;
    if (!takeQuitRequest(code)) return false;
    message = {MessageKind::Quit, static_cast<std::uint32_t>(code), 0};
    return true;
  }

  std::vector<std::string>& calls;
  std::uint8_t fullscreen = 1;
  std::deque<WindowMessage> pending;
  // Results of the next openWindow calls; true once they run out.
  std::deque<bool> openResults;
  // Runs inside swapWindowBuffers, so a test can act between frames.
  std::function<void(int swap)> onSwap;
  int swaps = 0;
};

// A 640 x 480 view whose pointer stays where it was put or warped to.
class ScriptedCursor final : public ViewCursor {
 public:
  Viewport viewport() override { return view; }
  void cursorPosition(int& x, int& y) override {
    x = cursorX;
    y = cursorY;
  }
  void warpCursor(int x, int y) override {
    cursorX = x;
    cursorY = y;
    ++warps;
  }
  void showCursor(bool shown) override { this->shown = shown; }

  Viewport view{0, 0, 640, 480};
  int cursorX = 320;
  int cursorY = 240;
  int warps = 0;
  bool shown = false;
};

// Uploads that only hand out names and record each call. The name given is
// firstName plus the number of uploads recorded before it, so clearing the
// record starts the names again.
class ScriptedTextures final : public TextureUploads {
 public:
  struct Upload {
    TextureKind kind;
    std::string path;
    int index;
    std::uint32_t name;
  };

  void uploadTexture(TextureKind kind, std::uint32_t* names, const char* path, int index) override {
    if (path == nullptr || skipped.count(kind)) return;
    const auto name = firstName + static_cast<std::uint32_t>(uploads.size());
    uploads.push_back({kind, path, index, name});
    names[index] = name;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const Upload& u : uploads) all.push_back(u.path);
    return all;
  }
  std::vector<std::uint32_t> names() const {
    std::vector<std::uint32_t> all;
    for (const Upload& u : uploads) all.push_back(u.name);
    return all;
  }
  static const char* kindName(TextureKind kind) {
    switch (kind) {
      case TextureKind::Bmp:
        return "bmp";
      case TextureKind::Jpeg:
        return "jpeg";
      case TextureKind::Tga:
        return "tga";
    }
    return "";
  }

  std::vector<Upload> uploads;
  std::uint32_t firstName = 1;
  // Kinds whose uploads leave the name slot untouched and are not recorded.
  std::set<TextureKind> skipped;
};

class ScriptedMessages final : public MessageBoxes {
 public:
  struct Message {
    std::string text, title;
    MessageIcon icon;
    MessageOwner owner;
  };
  void showMessage(const char* text, const char* title, MessageIcon icon,
                   MessageOwner owner) override {
    shown.push_back({text, title, icon, owner});
  }
  std::vector<Message> shown;
};

// Stands still until a test moves it.
class ScriptedClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override { return time; }
  std::chrono::nanoseconds time{0};
};

// All pieces together, handed down as the app hands down the real ones.
class ScriptedPlatform {
 public:
  ScriptedPlatform() = default;
  ScriptedPlatform(const ScriptedPlatform&) = delete;
  ScriptedPlatform& operator=(const ScriptedPlatform&) = delete;

  std::vector<std::string> calls;
  ScriptedWindow window{calls};
  ScriptedCursor cursor;
  ScriptedTextures textures;
  ScriptedMessages messages;
  ScriptedClock clock;
  Platform platform{window, cursor, textures, messages, clock};
};
