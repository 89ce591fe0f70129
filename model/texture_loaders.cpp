/*
 * Holds the one shared loader table, created on first call.
 */
#include "model/texture_loaders.h"

TextureLoaders& textureLoaders() {
  static TextureLoaders loaders;
  return loaders;
}
