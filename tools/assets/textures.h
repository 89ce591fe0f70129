#pragma once

#include <string>

// Writes data/texture/brick.bmp (the floor) and data/texture/atom.tga (the
// particle sprite) under root. False when a file cannot be written.
bool writeTextures(const std::string& root);
