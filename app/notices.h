#pragma once

#include <chrono>
#include <string>

// The line shown in a corner of the window for a few seconds: what a command
// just did, or what was refused. A new line replaces the one before.
class NoticeBoard {
 public:
  static constexpr std::chrono::seconds kShownFor{5};

  void post(std::string line, std::chrono::nanoseconds now);
  // The line while it is shown, else empty.
  std::string current(std::chrono::nanoseconds now) const;
  // Posts the latest refusal the world's listener heard since the last call.
  void collectRefusals(std::chrono::nanoseconds now);

 private:
  std::string line_;
  std::chrono::nanoseconds until_{0};
};

// While one lives, the world's refusals are kept for NoticeBoard's
// collectRefusals (the listener is one for the process).
class RefusalListening {
 public:
  RefusalListening();
  ~RefusalListening();
  RefusalListening(const RefusalListening&) = delete;
  RefusalListening& operator=(const RefusalListening&) = delete;
};
