#include "tools/assets/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/assets/image_writers.h"
#include "tools/assets/noise.h"
#include "world/bytes.h"

// The four models are built procedurally: two blocky human figures made from
// boxes on a shared grid (so neighbouring boxes share vertices and each figure
// is one closed skin), and two round creatures made from deformed spheres.
// Placement cuts every edge longer than 10, so the meshes keep their edges
// near that length: shorter would waste particles, longer would multiply them.

namespace {

struct V3 {
  float x = 0, y = 0, z = 0;
};

V3 operator-(const V3& a, const V3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V3 cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

V3 normalised(const V3& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? V3{v.x / l, v.y / l, v.z / l} : V3{0, 1, 0};
}

// ---------------------------------------------------------------------------
// Mesh and file writer

struct Corner {
  int vertex;
  float s, t;  // t from the top of the image, as the file keeps it
};

struct Mesh {
  struct Triangle {
    Corner c[3];
    int group;
  };
  struct Group {
    std::string name;
    int material;
    std::vector<int> triangles;
  };
  struct Material {
    std::string name;
    std::string texture;
  };
  std::vector<V3> vertices;
  std::vector<Triangle> triangles;
  std::vector<Group> groups;
  std::vector<Material> materials;

  int addVertex(const V3& v) {
    vertices.push_back(v);
    return static_cast<int>(vertices.size()) - 1;
  }
  void addTriangle(const Corner& a, const Corner& b, const Corner& c, int group) {
    triangles.push_back({{a, b, c}, group});
    groups[group].triangles.push_back(static_cast<int>(triangles.size()) - 1);
  }
};

// A fixed-size, zero-padded text field whose last byte always stays 0.
void terminatedText(ByteWriter& w, std::string_view s, std::size_t field) {
  w.text(s.substr(0, field - 1), field);
}

bool writeMs3d(const std::string& path, const Mesh& mesh) {
  if (mesh.vertices.size() > 65535 || mesh.triangles.size() > 65535) return false;
  ByteWriter w;
  w.text("MS3D000000", 10);  // the magic has no terminator
  w.u32(4);
  w.u16(static_cast<std::uint16_t>(mesh.vertices.size()));
  for (const V3& v : mesh.vertices) {
    w.u8(0);
    w.f32(v.x);
    w.f32(v.y);
    w.f32(v.z);
    w.u8(0xFF);  // no joint
    w.u8(0);
  }
  w.u16(static_cast<std::uint16_t>(mesh.triangles.size()));
  for (const Mesh::Triangle& t : mesh.triangles) {
    w.u16(0);
    for (const Corner& c : t.c) w.u16(static_cast<std::uint16_t>(c.vertex));
    const V3 n = normalised(cross(mesh.vertices[t.c[1].vertex] - mesh.vertices[t.c[0].vertex],
                                  mesh.vertices[t.c[2].vertex] - mesh.vertices[t.c[0].vertex]));
    for (int i = 0; i < 3; ++i) {
      w.f32(n.x);
      w.f32(n.y);
      w.f32(n.z);
    }
    for (const Corner& c : t.c) w.f32(c.s);
    for (const Corner& c : t.c) w.f32(c.t);
    w.u8(1);
    w.u8(static_cast<std::uint8_t>(t.group));
  }
  w.u16(static_cast<std::uint16_t>(mesh.groups.size()));
  for (const Mesh::Group& g : mesh.groups) {
    w.u8(0);
    terminatedText(w, g.name, 32);
    w.u16(static_cast<std::uint16_t>(g.triangles.size()));
    for (int t : g.triangles) w.u16(static_cast<std::uint16_t>(t));
    w.u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(g.material)));
  }
  w.u16(static_cast<std::uint16_t>(mesh.materials.size()));
  for (const Mesh::Material& m : mesh.materials) {
    terminatedText(w, m.name, 32);
    const float colours[4][4] = {
        {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    for (const auto& c : colours)
      for (float f : c) w.f32(f);
    w.f32(0.0f);  // shininess
    w.f32(1.0f);  // transparency
    w.u8(0);
    terminatedText(w, m.texture, 128);
    w.zeros(128);
  }
  // Animation: 24 fps, time 0, one frame, no joints.
  w.f32(24.0f);
  w.f32(0.0f);
  w.u32(1);
  w.u16(0);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(w.data(), 1, w.size(), f) == w.size();
  return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------
// Images

struct Rgb {
  float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb shade(const Rgb& c, float f) {
  return {c.r * f, c.g * f, c.b * f};
}

// A cloth's pattern over its base colour: thin pinstripes, or the crossing
// bands and lines of a flannel check.
struct Cloth {
  int stripeEvery = 0;  // pixels between pinstripes; 0 for none
  Rgb stripe{0, 0, 0};
  int checkEvery = 0;  // pixels per check band; 0 for no check
  Rgb band{0, 0, 0}, line{0, 0, 0};
};

// A painted colour and how much of the cloth's pattern lies on it.
struct Woven {
  Woven(const Rgb& c, float pattern = 1.0f) : colour(c), pattern(pattern) {}
  Rgb colour;
  float pattern;
};

Rgb clothAt(const Cloth& cloth, const Woven& w, int x, int y, int width, int height) {
  Rgb c = w.colour;
  if (cloth.stripeEvery > 0 && x % cloth.stripeEvery == cloth.stripeEvery / 2)
    c = mix(c, cloth.stripe, 0.6f * w.pattern);
  if (cloth.checkEvery > 0) {
    const int n = cloth.checkEvery;
    const bool bandX = (x / n) % 2 == 0, bandY = (y / n) % 2 == 0;
    c = mix(c, cloth.band, (0.3f * bandX + 0.3f * bandY) * w.pattern);
    if (x % (2 * n) == n / 2 || y % (2 * n) == n / 2) c = mix(c, cloth.line, 0.75f * w.pattern);
  }
  // Seams: a darker fold right at the edge, then a row of stitches.
  const int edge = std::min({x, y, width - 1 - x, height - 1 - y});
  if (edge < 2) return shade(c, 0.72f);
  if (edge == 3 && ((x + y) / 3) % 2 == 0) return mix(c, Rgb{0.92f, 0.9f, 0.82f}, 0.5f);
  return c;
}

// Twill: the weave's diagonal ribs, with a little grain.
float woven(int x, int y, std::uint32_t seed) {
  const float rib = ((x + y) & 3) < 2 ? 1.05f : 0.93f;
  return rib * (0.97f + 0.06f * (hash(x, y, seed) >> 8) / 16777216.0f);
}

struct Rect {
  int x, y, w, h;
};

class Image {
 public:
  Image(int width, int height) : width(width), height(height), rgb(width * height * 3, 0) {}

  void set(int x, int y, const Rgb& c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
  }

  // Paints every pixel of the rect with paint(u, v), u from the left and v
  // from the top of the rect, each 0 to 1, plus a little fabric grain.
  template <typename Paint>
  void fill(const Rect& r, std::uint32_t seed, Paint paint) {
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const float u = (x - r.x + 0.5f) / r.w;
        const float v = (y - r.y + 0.5f) / r.h;
        const float grain = 0.94f + 0.12f * (hash(x, y, seed) >> 8) / 16777216.0f;
        set(x, y, shade(paint(u, v), grain));
      }
  }

  // Paints the rect as woven cloth: paint(u, v) gives the colour and how
  // much of the cloth's pattern shows on it (0 for a shirt showing through a
  // jacket, say). Every cloth gets a diagonal twill and stitched seams along
  // the rect's edges, which become the edges of a sleeve, a leg or a panel:
  // crumpled or torn, the skin still reads as fabric.
  template <typename Paint>
  void fillCloth(const Rect& r, std::uint32_t seed, const Cloth& cloth, Paint paint) {
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const float u = (x - r.x + 0.5f) / r.w;
        const float v = (y - r.y + 0.5f) / r.h;
        const int lx = x - r.x, ly = y - r.y;
        const Woven w = paint(u, v);
        set(x, y, shade(clothAt(cloth, w, lx, ly, r.w, r.h), woven(x, y, seed)));
      }
  }

  std::vector<std::uint8_t> rgba(std::uint8_t alpha) const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], alpha});
    }
    return out;
  }

  int width, height;
  std::vector<std::uint8_t> rgb;

 private:
  static std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

bool inEllipse(float u, float v, float cu, float cv, float ru, float rv) {
  const float du = (u - cu) / ru;
  const float dv = (v - cv) / rv;
  return du * du + dv * dv <= 1.0f;
}

// ---------------------------------------------------------------------------
// Human figures

enum class Part { Shoe, Leg, Torso, Arm, Hand, Neck, Head };

struct Box {
  float x0, x1, y0, y1, z0, z1;
  Part part;
};

// Where a face of a part takes its texture from: which image (and so which
// group and material) and the rect in it.
struct Region {
  int group;
  Rect rect;
  int imageWidth, imageHeight;
};

enum Facing { kFront, kBack, kSide, kTop, kBottom };

struct Outfit {
  Rgb jacket, jacketDark, shirt, tie, trousers, shoes, skin, hair, eyes, mouth;
  bool suit;          // jacket with a shirt and tie showing; otherwise a plain shirt and belt
  Cloth top, bottom;  // the jacket's or shirt's cloth, the trousers'
};

// Texture layout of a figure's body image (256 x 256).
constexpr Rect kTorsoFront{0, 0, 96, 96};
constexpr Rect kTorsoBack{96, 0, 96, 96};
constexpr Rect kTorsoSide{192, 0, 64, 96};
constexpr Rect kSleeve{0, 96, 64, 96};
constexpr Rect kTrouser{64, 96, 64, 96};
constexpr Rect kShoe{128, 96, 64, 32};
constexpr Rect kSkin{128, 128, 64, 32};
// Where the four head views go: in a head image of their own (128 x 128),
// or along the bottom of the body image.
struct HeadLayout {
  Rect face, back, side, top;
};
constexpr HeadLayout kOwnHead{{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64}, {64, 64, 64, 64}};
constexpr HeadLayout kSharedHead{
    {0, 192, 64, 64}, {64, 192, 64, 64}, {128, 192, 64, 64}, {192, 192, 64, 64}};

void paintHead(Image& img, const HeadLayout& at, const Outfit& o) {
  img.fill(at.face, 11, [&](float u, float v) {
    if (v < 0.22f || (v < 0.3f && (u < 0.12f || u > 0.88f))) return o.hair;
    for (float cu : {0.32f, 0.68f}) {
      if (v > 0.34f && v < 0.37f && std::fabs(u - cu) < 0.12f) return shade(o.hair, 0.8f);
      if (inEllipse(u, v, cu, 0.45f, 0.035f, 0.035f)) return o.eyes;
      if (inEllipse(u, v, cu, 0.45f, 0.09f, 0.05f)) return Rgb{0.95f, 0.95f, 0.95f};
    }
    if (inEllipse(u, v, 0.5f, 0.58f, 0.06f, 0.1f)) return shade(o.skin, 0.85f);
    if (inEllipse(u, v, 0.5f, 0.76f, 0.16f, 0.035f)) return o.mouth;
    return o.skin;
  });
  img.fill(at.back, 12, [&](float, float v) { return v < 0.8f ? o.hair : o.skin; });
  img.fill(at.side, 13, [&](float u, float v) {
    if (v < 0.25f || (u > 0.55f && v < 0.75f)) return o.hair;
    if (inEllipse(u, v, 0.45f, 0.5f, 0.08f, 0.13f)) return shade(o.skin, 0.8f);
    return o.skin;
  });
  img.fill(at.top, 14, [&](float, float) { return o.hair; });
}

void paintBody(Image& img, const Outfit& o) {
  const Rgb belt{0.25f, 0.15f, 0.08f};
  img.fillCloth(kTorsoFront, 1, o.top, [&](float u, float v) -> Woven {
    const float fromCentre = std::fabs(u - 0.5f);
    if (o.suit) {
      // Open jacket: a shirt V down to the middle, a striped tie inside it.
      const float vWidth = 0.22f * (1.0f - v / 0.55f);
      if (v < 0.55f && fromCentre < vWidth) {
        if (fromCentre < 0.035f + 0.02f * v && v > 0.04f) {
          const bool stripe = static_cast<int>((u + v) * 40.0f) % 3 == 0;
          return {stripe ? mix(o.tie, o.shirt, 0.55f) : o.tie, 0.0f};
        }
        return {o.shirt, 0.0f};
      }
      // Lapels: a darker edge along the V.
      if (v < 0.55f && fromCentre < vWidth + 0.03f) return shade(o.jacket, 0.8f);
      if (fromCentre < 0.012f) return o.jacketDark;
      for (float bv : {0.62f, 0.74f})
        if (inEllipse(u, v, 0.53f, bv, 0.018f, 0.018f)) return {o.jacketDark, 0.0f};
      // A breast pocket and the two lower pockets' flaps.
      if (v > 0.2f && v < 0.22f && u > 0.66f && u < 0.84f) return o.jacketDark;
      if (v > 0.8f && v < 0.82f && fromCentre > 0.18f && fromCentre < 0.4f) return o.jacketDark;
      if (v > 0.9f) return shade(o.jacket, 0.9f);
      return o.jacket;
    }
    if (v > 0.86f) return {fromCentre < 0.05f ? Rgb{0.8f, 0.7f, 0.2f} : belt, 0.0f};
    if (v < 0.07f && fromCentre < 0.14f) return shade(o.jacket, 0.75f);  // collar
    if (u > 0.62f && u < 0.8f && v > 0.2f && v < 0.36f) return shade(o.jacket, 0.85f);
    // A button placket down the middle.
    if (fromCentre < 0.03f && v < 0.86f) {
      for (float bv : {0.2f, 0.4f, 0.6f})
        if (inEllipse(u, v, 0.5f, bv, 0.015f, 0.015f)) return {Rgb{0.9f, 0.88f, 0.8f}, 0.0f};
      return shade(o.jacket, 0.85f);
    }
    return o.jacket;
  });
  img.fillCloth(kTorsoBack, 2, o.top, [&](float u, float v) -> Woven {
    if (!o.suit && v > 0.86f) return {belt, 0.0f};
    if (o.suit && std::fabs(u - 0.5f) < 0.01f && v > 0.6f) return o.jacketDark;
    return o.jacket;
  });
  img.fillCloth(kTorsoSide, 3, o.top, [&](float, float v) -> Woven {
    if (!o.suit && v > 0.86f) return {belt, 0.0f};
    return o.jacket;
  });
  img.fillCloth(kSleeve, 4, o.top, [&](float, float v) -> Woven {
    if (v > 0.9f) return o.suit ? Woven(o.shirt, 0.0f) : Woven(shade(o.jacket, 0.8f));
    return v < 0.08f ? shade(o.jacket, 0.9f) : o.jacket;
  });
  img.fillCloth(kTrouser, 5, o.bottom, [&](float u, float v) -> Woven {
    // The crease down the front, and the hem.
    if (std::fabs(u - 0.5f) < 0.01f) return shade(o.trousers, 0.8f);
    return v > 0.92f ? shade(o.trousers, 0.85f) : o.trousers;
  });
  // Leather with a sheen along the toe; the sole below.
  img.fill(kShoe, 6, [&](float u, float v) {
    if (v > 0.75f) return shade(o.shoes, 0.6f);
    return shade(o.shoes, 1.0f + 0.8f * std::exp(-((u - 0.35f) * (u - 0.35f) + v * v) * 20.0f));
  });
  img.fill(kSkin, 7, [&](float, float) { return o.skin; });
}

struct Figure {
  std::vector<Box> boxes;
  bool separateHead;  // the head is its own group with its own material
};

// A standing figure facing +z with its feet at y = 0, height h.
Figure humanFigure(float h, float build, bool separateHead) {
  const float k = h / 175.0f;
  auto y = [k](float v) { return std::round(v * k); };
  const float w = build;
  Figure f;
  f.separateHead = separateHead;
  f.boxes = {
      {-16 * w, -2, 0, y(8), -6, 14, Part::Shoe},
      {2, 16 * w, 0, y(8), -6, 14, Part::Shoe},
      {-16 * w, -2, y(8), y(80), -6, 6, Part::Leg},
      {2, 16 * w, y(8), y(80), -6, 6, Part::Leg},
      {-20 * w, 20 * w, y(80), y(140), -10, 10, Part::Torso},
      // Arms hang clear of the torso and join it at the shoulders.
      {-29 * w, -22 * w, y(80), y(140), -6, 6, Part::Arm},
      {22 * w, 29 * w, y(80), y(140), -6, 6, Part::Arm},
      {-22 * w, -20 * w, y(126), y(140), -6, 6, Part::Arm},
      {20 * w, 22 * w, y(126), y(140), -6, 6, Part::Arm},
      {-29 * w, -22 * w, y(66), y(80), -5, 5, Part::Hand},
      {22 * w, 29 * w, y(66), y(80), -5, 5, Part::Hand},
      {-6, 6, y(140), y(148), -6, 6, Part::Neck},
      {-11, 11, y(148), h, -10, 10, Part::Head},
  };
  return f;
}

// The sorted boundaries of every box on one axis, with long spans split so
// no grid step exceeds maxStep.
std::vector<float> gridLines(const std::vector<Box>& boxes, int axis, float maxStep) {
  std::vector<float> edges;
  for (const Box& b : boxes) {
    const float lo[3] = {b.x0, b.y0, b.z0};
    const float hi[3] = {b.x1, b.y1, b.z1};
    edges.push_back(lo[axis]);
    edges.push_back(hi[axis]);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<float> lines;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const float span = edges[i + 1] - edges[i];
    const int pieces = std::max(1, static_cast<int>(std::ceil(span / maxStep - 1e-4f)));
    for (int p = 0; p < pieces; ++p) lines.push_back(edges[i] + span * p / pieces);
  }
  lines.push_back(edges.back());
  return lines;
}

Region regionOf(Part part, Facing facing, bool separateHead) {
  if (part == Part::Head) {
    const HeadLayout& at = separateHead ? kOwnHead : kSharedHead;
    const Rect r = facing == kFront  ? at.face
                   : facing == kBack ? at.back
                   : facing == kTop  ? at.top
                                     : at.side;
    if (separateHead) return {1, facing == kBottom ? at.side : r, 128, 128};
    return {0, facing == kBottom ? kSkin : r, 256, 256};
  }
  switch (part) {
    case Part::Shoe:
      return {0, kShoe, 256, 256};
    case Part::Leg:
      return {0, kTrouser, 256, 256};
    case Part::Arm:
      return {0, kSleeve, 256, 256};
    case Part::Hand:
    case Part::Neck:
      return {0, kSkin, 256, 256};
    default:
      return {0,
              facing == kFront  ? kTorsoFront
              : facing == kBack ? kTorsoBack
                                : kTorsoSide,
              256, 256};
  }
}

// The surface of the union of the boxes: every cell face between a filled
// and an empty grid cell becomes a quad of two triangles over shared grid
// vertices, so the skin is closed and joins wherever boxes touch.
Mesh figureMesh(const Figure& figure) {
  const std::vector<Box>& boxes = figure.boxes;
  std::vector<float> lines[3];
  for (int a = 0; a < 3; ++a) lines[a] = gridLines(boxes, a, 10.0f);
  const int n[3] = {static_cast<int>(lines[0].size()) - 1, static_cast<int>(lines[1].size()) - 1,
                    static_cast<int>(lines[2].size()) - 1};
  std::vector<int> owner(static_cast<std::size_t>(n[0]) * n[1] * n[2], -1);
  auto cell = [&](int i, int j, int k) -> int {
    if (i < 0 || j < 0 || k < 0 || i >= n[0] || j >= n[1] || k >= n[2]) return -1;
    return owner[(static_cast<std::size_t>(i) * n[1] + j) * n[2] + k];
  };
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        const float cx = (lines[0][i] + lines[0][i + 1]) / 2;
        const float cy = (lines[1][j] + lines[1][j + 1]) / 2;
        const float cz = (lines[2][k] + lines[2][k + 1]) / 2;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
          const Box& x = boxes[b];
          if (cx > x.x0 && cx < x.x1 && cy > x.y0 && cy < x.y1 && cz > x.z0 && cz < x.z1) {
            owner[(static_cast<std::size_t>(i) * n[1] + j) * n[2] + k] = static_cast<int>(b);
            break;
          }
        }
      }

  Mesh mesh;
  mesh.groups.push_back({"body", 0, {}});
  mesh.materials.push_back({"body", ""});
  if (figure.separateHead) {
    mesh.groups.push_back({"head", 1, {}});
    mesh.materials.push_back({"head", ""});
  }
  std::map<std::array<int, 3>, int> vertexAt;
  auto vertex = [&](const std::array<int, 3>& g) {
    auto it = vertexAt.find(g);
    if (it != vertexAt.end()) return it->second;
    const int v = mesh.addVertex({lines[0][g[0]], lines[1][g[1]], lines[2][g[2]]});
    vertexAt.emplace(g, v);
    return v;
  };

  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        const int b = cell(i, j, k);
        if (b < 0) continue;
        const Box& box = boxes[b];
        const int at[3] = {i, j, k};
        for (int axis = 0; axis < 3; ++axis)
          for (int sign = -1; sign <= 1; sign += 2) {
            int nb[3] = {i, j, k};
            nb[axis] += sign;
            if (cell(nb[0], nb[1], nb[2]) >= 0) continue;
            // (u, w, axis) is right-handed, so u0w0, u1w0, u1w1, u0w1 runs
            // counter-clockwise seen from +axis.
            const int u = (axis + 1) % 3;
            const int w = (axis + 2) % 3;
            const int plane = at[axis] + (sign > 0 ? 1 : 0);
            std::array<std::array<int, 3>, 4> quad;
            const int uw[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int c = 0; c < 4; ++c) {
              quad[c][axis] = plane;
              quad[c][u] = at[u] + uw[c][0];
              quad[c][w] = at[w] + uw[c][1];
            }
            if (sign < 0) std::swap(quad[1], quad[3]);

            const Facing facing = axis == 1   ? (sign > 0 ? kTop : kBottom)
                                  : axis == 2 ? (sign > 0 ? kFront : kBack)
                                              : kSide;
            const Region region = regionOf(box.part, facing, figure.separateHead);
            Corner corners[4];
            for (int c = 0; c < 4; ++c) {
              const V3 p{lines[0][quad[c][0]], lines[1][quad[c][1]], lines[2][quad[c][2]]};
              const float fx = (p.x - box.x0) / (box.x1 - box.x0);
              const float fy = (p.y - box.y0) / (box.y1 - box.y0);
              const float fz = (p.z - box.z0) / (box.z1 - box.z0);
              // Image coordinates across the face, left to right and top
              // to bottom as seen from outside.
              float across, down;
              if (axis == 2) {
                across = sign > 0 ? fx : 1 - fx;
                down = 1 - fy;
              } else if (axis == 0) {
                across = 1 - fz;  // front edge first on both sides, so one rect serves both
                down = 1 - fy;
              } else {
                across = fx;
                down = sign > 0 ? fz : 1 - fz;
              }
              const Rect& r = region.rect;
              corners[c] = {vertex(quad[c]),
                            (r.x + across * r.w) / static_cast<float>(region.imageWidth),
                            (r.y + down * r.h) / static_cast<float>(region.imageHeight)};
            }
            mesh.addTriangle(corners[0], corners[1], corners[2], region.group);
            mesh.addTriangle(corners[0], corners[2], corners[3], region.group);
          }
      }
  return mesh;
}

// ---------------------------------------------------------------------------
// Creatures

// A closed, deformed sphere: rings from the top pole to the bottom one, the
// texture wrapped once around with the seam at the back (s = 0.5 faces +z).
template <typename Radius>
Mesh creatureMesh(int rings, int segments, Radius radius) {
  Mesh mesh;
  mesh.groups.push_back({"body", 0, {}});
  mesh.materials.push_back({"skin", ""});
  const float pi = 3.14159265f;
  auto point = [&](float lat, float lon) {
    const float theta = lat * pi;
    const float phi = lon * 2 * pi + pi;
    const V3 dir{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
    return radius(dir);
  };
  const int top = mesh.addVertex(point(0, 0));
  std::vector<int> ring;
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      ring.push_back(
          mesh.addVertex(point(static_cast<float>(r) / rings, static_cast<float>(s) / segments)));
  const int bottom = mesh.addVertex(point(1, 0));
  auto at = [&](int r, int s) { return ring[(r - 1) * segments + (s % segments)]; };
  for (int s = 0; s < segments; ++s) {
    const float s0 = static_cast<float>(s) / segments;
    const float s1 = static_cast<float>(s + 1) / segments;
    const float sm = (s0 + s1) / 2;
    const float t1 = 1.0f / rings;
    mesh.addTriangle({top, sm, 0}, {at(1, s), s0, t1}, {at(1, s + 1), s1, t1}, 0);
    for (int r = 1; r + 1 < rings; ++r) {
      const float ta = static_cast<float>(r) / rings;
      const float tb = static_cast<float>(r + 1) / rings;
      const Corner a{at(r, s), s0, ta}, b{at(r, s + 1), s1, ta};
      const Corner c{at(r + 1, s), s0, tb}, d{at(r + 1, s + 1), s1, tb};
      mesh.addTriangle(a, c, d, 0);
      mesh.addTriangle(a, d, b, 0);
    }
    const float tl = static_cast<float>(rings - 1) / rings;
    mesh.addTriangle({bottom, sm, 1}, {at(rings - 1, s + 1), s1, tl}, {at(rings - 1, s), s0, tl},
                     0);
  }
  return mesh;
}

// Round jelly with two ear bumps, 56 wide and about 46 tall, sitting on y = 0.
Mesh blueMesh() {
  return creatureMesh(10, 18, [](const V3& d) {
    float r = 1.0f;
    for (float side : {-1.0f, 1.0f}) {
      const V3 ear = normalised({side * 0.55f, 0.8f, 0.1f});
      const float c = d.x * ear.x + d.y * ear.y + d.z * ear.z;
      r += 0.35f * std::exp(-(1 - c) * 14);
    }
    const float y = std::max(d.y * 20 * r, -14.0f);  // flat underside
    return V3{d.x * 28 * r, y + 14, d.z * 26 * r};
  });
}

// A slug 80 long, banded, its head raised at the +z end, sitting on y = 0.
Mesh greenMesh() {
  return creatureMesh(9, 16, [](const V3& d) {
    const float z = d.z * 40;
    const float band = 1.0f + 0.07f * std::cos(z * 0.45f);
    const float head = d.z > 0.6f ? 1.0f + (d.z - 0.6f) * 0.6f : 1.0f;
    const float y = std::max(d.y * 14 * band * head, -9.0f);
    return V3{d.x * 15 * band * head, y + 9 + std::max(0.0f, d.z - 0.5f) * 12, z};
  });
}

void paintCreature(Image& img, const Rgb& body, const Rgb& belly, const Rgb& spots,
                   std::uint32_t seed) {
  img.fill({0, 0, img.width, img.height}, seed, [&](float u, float v) {
    // Eyes near the front (u = 0.5), a mouth below them.
    for (float cu : {0.44f, 0.56f}) {
      if (inEllipse(u, v, cu, 0.36f, 0.012f, 0.025f)) return Rgb{0.05f, 0.05f, 0.1f};
      if (inEllipse(u, v, cu, 0.36f, 0.03f, 0.06f)) return Rgb{1, 1, 1};
    }
    if (v > 0.5f && v < 0.53f && std::fabs(u - 0.5f) < 0.05f) return shade(body, 0.4f);
    Rgb c = v > 0.7f ? mix(body, belly, std::min(1.0f, (v - 0.7f) / 0.15f)) : body;
    const int cellU = static_cast<int>(u * 12), cellV = static_cast<int>(v * 8);
    if ((hash(cellU, cellV, seed) & 3) == 0 &&
        inEllipse(u, v, (cellU + 0.5f) / 12, (cellV + 0.5f) / 8, 0.025f, 0.04f))
      c = spots;
    return shade(c, 1.05f - 0.25f * v);
  });
}

const std::string kModelDir = "/data/model/";

}  // namespace

bool writeModels(const std::string& root) {
  const std::string dir = root + kModelDir;
  bool ok = true;

  {
    // The man in the suit: body and head in two groups with two materials.
    const Outfit suit{{0.17f, 0.2f, 0.34f},
                      {0.08f, 0.1f, 0.17f},
                      {0.93f, 0.93f, 0.9f},
                      {0.58f, 0.12f, 0.16f},
                      {0.16f, 0.18f, 0.3f},
                      {0.06f, 0.05f, 0.05f},
                      {0.86f, 0.68f, 0.56f},
                      {0.3f, 0.22f, 0.16f},
                      {0.15f, 0.2f, 0.25f},
                      {0.6f, 0.32f, 0.3f},
                      true,
                      // Chalk pinstripes on jacket and trousers alike.
                      {10, {0.62f, 0.64f, 0.7f}},
                      {10, {0.62f, 0.64f, 0.7f}}};
    Mesh mesh = figureMesh(humanFigure(175, 1.0f, true));
    mesh.materials[0].texture = ".\\gman.jpg";
    mesh.materials[1].texture = ".\\gman_head.tga";
    Image body(256, 256);
    paintBody(body, suit);
    Image head(128, 128);
    paintHead(head, kOwnHead, suit);
    ok = ok && writeMs3d(dir + "gman.ms3d", mesh) &&
         writeJpeg(dir + "gman.jpg", body.width, body.height, body.rgb.data(), 90) &&
         writeTga(dir + "gman_head.tga", head.width, head.height, 4, head.rgba(255).data());
  }
  {
    // A shorter, broader figure in a green shirt; one image for everything.
    const Outfit casual{{0.22f, 0.5f, 0.24f},
                        {0.1f, 0.3f, 0.12f},
                        {0.9f, 0.9f, 0.9f},
                        {0.5f, 0.1f, 0.1f},
                        {0.45f, 0.32f, 0.2f},
                        {0.3f, 0.18f, 0.1f},
                        {0.78f, 0.58f, 0.44f},
                        {0.12f, 0.08f, 0.05f},
                        {0.3f, 0.2f, 0.1f},
                        {0.55f, 0.3f, 0.28f},
                        false,
                        // A flannel check shirt over plain twill trousers.
                        {0, {}, 8, {0.08f, 0.24f, 0.1f}, {0.85f, 0.75f, 0.3f}},
                        {}};
    Mesh mesh = figureMesh(humanFigure(165, 1.1f, false));
    mesh.materials[0].texture = ".\\character.bmp";
    Image img(256, 256);
    paintBody(img, casual);
    paintHead(img, kSharedHead, casual);
    ok = ok && writeMs3d(dir + "character.ms3d", mesh) &&
         writeBmp(dir + "character.bmp", img.width, img.height, img.rgb.data());
  }
  {
    Mesh mesh = blueMesh();
    mesh.materials[0].texture = ".\\Blue.tga";
    Image img(128, 128);
    paintCreature(img, {0.2f, 0.4f, 0.95f}, {0.6f, 0.8f, 1.0f}, {0.1f, 0.2f, 0.6f}, 21);
    ok = ok && writeMs3d(dir + "Blue.ms3d", mesh) &&
         writeTga(dir + "Blue.tga", img.width, img.height, 3, img.rgb.data());
  }
  {
    Mesh mesh = greenMesh();
    mesh.materials[0].texture = ".\\Green.jpg";
    Image img(128, 128);
    paintCreature(img, {0.25f, 0.7f, 0.2f}, {0.75f, 0.9f, 0.45f}, {0.1f, 0.4f, 0.1f}, 22);
    ok = ok && writeMs3d(dir + "Green.ms3d", mesh) &&
         writeJpeg(dir + "Green.jpg", img.width, img.height, img.rgb.data(), 90);
  }
  return ok;
}
