#include "render/texture_loader.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/bmp_reader.h"
#include "render/data_file_check.h"
#include "render/image.h"
#include "render/jpeg_reader.h"
#include "render/tga_reader.h"

namespace {

// What every upload does once its reader has a picture: a new texture name
// in the caller's slot, the full mipmap chain, the two filters. The texture
// stays bound.
void upload(std::uint32_t* names, int index, const Image& image, GLint internalComponents,
            GLenum format, GLint minFilter) {
  GLuint name = 0;
  glGenTextures(1, &name);
  names[index] = name;
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are tightly packed: a 3-byte pixel row is rarely a multiple of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gluBuild2DMipmaps(GL_TEXTURE_2D, internalComponents, image.width, image.height, format,
                    GL_UNSIGNED_BYTE, image.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// There is no fallback texture: a picture that cannot be read ends the
// program, after the reader's own message.
[[noreturn]] void endProgram() {
  std::exit(0);
}

// A file that cannot even be opened ends the program the same way, but its
// box names the file and how to get it, after the reader's own words.
void endIfUnopenable(MessageBoxes& messages, const char* path, const char* readerText,
                     const char* title, MessageIcon icon) {
  const std::string reason = whyUnopenable(path);
  if (reason.empty()) return;
  std::string text = readerText ? std::string(readerText) + "\n" : std::string();
  text += unopenableDataFileText(path, reason);
  messages.showMessage(text.c_str(), title, icon, MessageOwner::ProgramWindow);
  endProgram();
}

// The reader's box first, then the line naming the file, then the end.
[[noreturn]] void endRefused(MessageBoxes& messages, const char* path, const ImageRead& read) {
  const ImageRefusal& refusal = read.refusal();
  if (refusal.box)
    messages.showMessage(refusal.box->text.c_str(), refusal.box->title, refusal.box->icon,
                         MessageOwner::ProgramWindow);
  if (!refusal.reason.empty())
    std::fprintf(stderr, "vardelix: cannot use texture %s: %s\n", path, refusal.reason.c_str());
  endProgram();
}

}  // namespace

void loadBmpTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index) {
  if (path == nullptr) return;
  // The BMP loader's own words for a missing file are no help to anyone.
  endIfUnopenable(messages, path, nullptr, "ERROR", MessageIcon::Exclamation);
  ImageRead image = readBmp(path);
  if (!image) endRefused(messages, path, image);
  upload(names, index, *image, 3, GL_RGB, GL_LINEAR);
}

void loadJpegTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index) {
  if (path == nullptr) return;
  endIfUnopenable(messages, path, "Unable to load JPG File!", "Error", MessageIcon::None);
  ImageRead image = readJpeg(path);
  if (!image) endRefused(messages, path, image);
  upload(names, index, *image, 3, GL_RGB, GL_LINEAR_MIPMAP_NEAREST);
}

void loadTgaTexture(MessageBoxes& messages, std::uint32_t* names, const char* path, int index) {
  if (path == nullptr) return;
  endIfUnopenable(messages, path, "Error loading tga file.", "ERROR", MessageIcon::None);
  ImageRead image = readTga(path);
  if (!image) endRefused(messages, path, image);
  const bool alpha = image->components == 4;
  upload(names, index, *image, image->components, alpha ? GL_RGBA : GL_RGB,
         GL_LINEAR_MIPMAP_NEAREST);
}

void GlTextureUploads::uploadTexture(TextureKind kind, std::uint32_t* names, const char* path,
                                     int index) {
  switch (kind) {
    case TextureKind::Bmp:
      loadBmpTexture(messages, names, path, index);
      return;
    case TextureKind::Jpeg:
      loadJpegTexture(messages, names, path, index);
      return;
    case TextureKind::Tga:
      loadTgaTexture(messages, names, path, index);
      return;
  }
}
