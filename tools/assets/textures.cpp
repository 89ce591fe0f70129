#include "tools/assets/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/assets/image_writers.h"
#include "tools/assets/noise.h"

namespace {

// Uniform in [0, 1).
float unit(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  return static_cast<float>(hash(x, y, seed) >> 8) / 16777216.0f;
}

float smooth(float t) {
  return t * t * (3.0f - 2.0f * t);
}

// Value noise on a lattice of `period` cells that wraps, so the texture tiles
// without a seam when the floor repeats it.
float tiledNoise(float x, float y, int period, std::uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = smooth(x - static_cast<float>(x0));
  const float fy = smooth(y - static_cast<float>(y0));
  auto at = [&](int ix, int iy) {
    const int wx = ((ix % period) + period) % period;
    const int wy = ((iy % period) + period) % period;
    return unit(static_cast<std::uint32_t>(wx), static_cast<std::uint32_t>(wy), seed);
  };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Running-bond bricks: 4 per row, 8 rows, every other row shifted by half a
// brick. 4 and 8 divide the texture evenly, so it tiles.
std::vector<std::uint8_t> brickPixels(int size) {
  constexpr int kBricksPerRow = 4;
  constexpr int kRows = 8;
  const float brickW = static_cast<float>(size) / kBricksPerRow;
  const float brickH = static_cast<float>(size) / kRows;
  constexpr float kMortar = 2.5f;  // half-width of a mortar joint in pixels

  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    const int row = static_cast<int>(static_cast<float>(y) / brickH);
    const float shift = (row % 2) ? brickW * 0.5f : 0.0f;
    for (int x = 0; x < size; ++x) {
      const float bx = std::fmod(static_cast<float>(x) + shift, static_cast<float>(size));
      const int col = static_cast<int>(bx / brickW);
      const float lx = bx - static_cast<float>(col) * brickW;  // position inside the brick
      const float ly = static_cast<float>(y) - static_cast<float>(row) * brickH;
      const float edge = std::min({lx, brickW - lx, ly, brickH - ly});

      // Slightly wobbly joints read as hand-laid rather than ruled.
      const float wobble =
          (tiledNoise(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f, size / 8, 7) -
           0.5f) *
          1.6f;
      const float grain = unit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 3);
      const float mottle =
          tiledNoise(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f, size / 16, 11);

      float r, g, b;
      if (edge < kMortar + wobble) {
        // Mortar: pale grey-beige, grainy.
        const float m = 0.62f + (grain - 0.5f) * 0.12f + (mottle - 0.5f) * 0.08f;
        r = m * 0.95f;
        g = m * 0.92f;
        b = m * 0.84f;
      } else {
        const auto brickId = static_cast<std::uint32_t>(row * kBricksPerRow + col);
        const float tone = unit(brickId, 0, 21);  // overall darkness of this brick
        const float hue = unit(brickId, 1, 22);   // red to orange-brown
        const float base = 0.50f + tone * 0.22f;
        r = base * (0.98f + hue * 0.06f);
        g = base * (0.36f + hue * 0.12f);
        b = base * (0.26f + hue * 0.06f);
        // Fine speckle and broad mottling inside the brick.
        const float shade = 1.0f + (grain - 0.5f) * 0.16f + (mottle - 0.5f) * 0.18f;
        // Darker towards the joints, as worn brick edges are.
        const float rim = std::min(1.0f, (edge - kMortar) / 5.0f);
        const float bevel = 0.82f + 0.18f * smooth(std::clamp(rim, 0.0f, 1.0f));
        r *= shade * bevel;
        g *= shade * bevel;
        b *= shade * bevel;
        // A few soot-dark spots.
        if (unit(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(y / 3), 31) >
            0.985f) {
          r *= 0.7f;
          g *= 0.7f;
          b *= 0.7f;
        }
      }
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
      px[0] = toByte(r);
      px[1] = toByte(g);
      px[2] = toByte(b);
    }
  }
  return rgb;
}

// A soft glowing blob: a dense core whose light fades smoothly into a halo,
// gone at the rim. Its colour is white throughout, so the particle's own
// colour shows unchanged, with no dark outline. The lines drawn after it are
// tinted by the sprite's corner texel, so that stays white too.
std::vector<std::uint8_t> atomPixels(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const float centre = static_cast<float>(size) * 0.5f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - centre) / centre;
      const float dy = (static_cast<float>(y) + 0.5f - centre) / centre;
      const float r2 = dx * dx + dy * dy;
      // A Gaussian glow, brought down to 0 with zero slope at the rim.
      const float alpha = r2 < 1.0f ? std::exp(-2.5f * r2) * std::pow(1.0f - r2, 1.5f) : 0.0f;
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      px[0] = px[1] = px[2] = 255;
      px[3] = toByte(alpha);
    }
  }
  return rgba;
}

}  // namespace

bool writeTextures(const std::string& root) {
  constexpr int kBrickSize = 256;
  constexpr int kAtomSize = 64;
  const std::vector<std::uint8_t> brick = brickPixels(kBrickSize);
  if (!writeBmp(root + "/data/texture/brick.bmp", kBrickSize, kBrickSize, brick.data()))
    return false;
  const std::vector<std::uint8_t> atom = atomPixels(kAtomSize);
  return writeTga(root + "/data/texture/atom.tga", kAtomSize, kAtomSize, 4, atom.data());
}
