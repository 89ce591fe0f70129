#include "app/notices.h"

#include <cstring>

#include "world/refusal.h"

namespace {

// The latest refusal heard and not yet collected. Refusals come from inside
// the step too, so hearing one only copies into this fixed line.
char heardLine[256] = {};
bool heard = false;

void hear(const char* line) {
  std::strncpy(heardLine, line, sizeof heardLine - 1);
  heardLine[sizeof heardLine - 1] = '\0';
  heard = true;
}

}  // namespace

void NoticeBoard::post(std::string line, std::chrono::nanoseconds now) {
  line_ = std::move(line);
  until_ = now + kShownFor;
}

std::string NoticeBoard::current(std::chrono::nanoseconds now) const {
  return now < until_ ? line_ : std::string();
}

void NoticeBoard::collectRefusals(std::chrono::nanoseconds now) {
  if (!heard) return;
  heard = false;
  post(heardLine, now);
}

RefusalListening::RefusalListening() {
  heard = false;
  setRefusalListener(hear);
}

RefusalListening::~RefusalListening() {
  setRefusalListener(nullptr);
  heard = false;
}
