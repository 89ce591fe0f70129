#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/message_box.h"
#include "render/image.h"

// The message box a reader asks for when it cannot read its file.
struct ReaderBox {
  std::string text;
  const char* title = "ERROR";
  MessageIcon icon = MessageIcon::None;
};

// Why a reader gave no picture. `reason` is the line for stderr that names
// what is wrong with the file; it is empty where the box already says it (a
// BMP that SDL refuses has SDL's error text in its box). `box` is the
// reader's message box; a TGA of a depth it does not read has none.
struct ImageRefusal {
  std::string reason;
  std::optional<ReaderBox> box;
};

// A reader's result: the picture, or why there is none. Readers say nothing
// themselves, so they can run where nobody may be shown a box; the upload
// that asked for the picture reports the refusal.
class ImageRead {
 public:
  ImageRead(Image image) : picture(std::move(image)) {}
  ImageRead(ImageRefusal refusal) : why(std::move(refusal)) {}

  explicit operator bool() const { return picture.has_value(); }
  Image& operator*() { return *picture; }
  const Image& operator*() const { return *picture; }
  Image* operator->() { return &*picture; }
  const Image* operator->() const { return &*picture; }
  // Meaningful only when there is no picture.
  const ImageRefusal& refusal() const { return why; }

 private:
  std::optional<Image> picture;
  ImageRefusal why;
};
