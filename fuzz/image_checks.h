#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "fuzz/fuzz_support.h"
#include "render/image_read.h"

// What the upload relies on: a size within the limit and exactly the pixels
// it claims; and every refusal says why, in its reason or its box.
inline void expectSoundRead(const ImageRead& read, std::initializer_list<int> components) {
  if (!read) {
    const ImageRefusal& refusal = read.refusal();
    if (refusal.reason.empty() && (!refusal.box || refusal.box->text.empty()))
      fuzzsupport::fault("a refusal that says nothing");
    return;
  }
  const Image& image = *read;
  bool known = false;
  for (int c : components) known |= image.components == c;
  if (!known) fuzzsupport::fault("components " + std::to_string(image.components));
  if (image.width < 0 || image.height < 0) fuzzsupport::fault("negative size");
  if (std::uint64_t(image.width) * std::uint64_t(image.height) > kMaxImagePixels)
    fuzzsupport::fault("more pixels than the limit");
  if (image.pixels.size() != image.rowLength() * static_cast<std::size_t>(image.height))
    fuzzsupport::fault("pixel block of the wrong size");
}
