/*
 * Serialises a model description into the bytes of a MilkShape 3D file. A test fills the lists of
 * Ms3dModel and calls bytes(), which writes header, vertices, triangles, groups, materials and an
 * optional trailer in that order. The same call records the section offsets, so they are valid
 * only after it and only for the lists as they were then.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/bytes.h"

// Builds MilkShape 3D files byte by byte for the reader tests.

struct Ms3dVertex {
  float x, y, z;
  std::int8_t bone = -1;
};
struct Ms3dTriangle {
  std::uint16_t v[3];
  float s[3] = {0, 0, 0};
  float t[3] = {0, 0, 0};
};
struct Ms3dGroup {
  std::vector<std::uint16_t> triangles;
  std::int8_t material = -1;
};
struct Ms3dMaterial {
  std::string texture;
  bool unterminated = false;  // fills all 128 bytes of the name
};

struct Ms3dModel {
  std::int32_t version = 4;
  std::vector<Ms3dVertex> vertices;
  std::vector<Ms3dTriangle> triangles;
  std::vector<Ms3dGroup> groups;
  std::vector<Ms3dMaterial> materials;
  bool trailer = true;  // animation fields and an empty joint list after the materials

  // Offsets where each section's count begins, filled by bytes().
  std::vector<std::size_t> sectionStarts;

  std::vector<std::uint8_t> bytes() {
    ByteWriter b;
    // Without this a second call would append its offsets behind the old ones.
    sectionStarts.clear();
    b.text("MS3D000000", 10);
    b.u32(static_cast<std::uint32_t>(version));
    sectionStarts.push_back(b.size());
    b.u16(static_cast<std::uint16_t>(vertices.size()));
    for (const Ms3dVertex& v : vertices) {
      b.u8(0);
      b.f32(v.x);
      b.f32(v.y);
      b.f32(v.z);
      b.u8(static_cast<std::uint8_t>(v.bone));
      b.u8(1);
    }
    // The header takes 14 bytes and a vertex 15, so with 4 vertices this offset is 14 + 2 + 4 * 15
    // = 76.
    sectionStarts.push_back(b.size());
    b.u16(static_cast<std::uint16_t>(triangles.size()));
    for (const Ms3dTriangle& t : triangles) {
      b.u16(0);
      for (std::uint16_t i : t.v) b.u16(i);
      // Three corner normals of (0, 1, 0): i % 3 == 1 picks the y component.
      for (int i = 0; i < 9; ++i) b.f32(i % 3 == 1 ? 1.0f : 0.0f);
      for (float s : t.s) b.f32(s);
      for (float tt : t.t) b.f32(tt);
      b.u8(1);
      b.u8(0);
    }
    sectionStarts.push_back(b.size());
    b.u16(static_cast<std::uint16_t>(groups.size()));
    for (const Ms3dGroup& g : groups) {
      b.u8(0);
      b.text("group", 32);
      b.u16(static_cast<std::uint16_t>(g.triangles.size()));
      for (std::uint16_t i : g.triangles) b.u16(i);
      b.u8(static_cast<std::uint8_t>(g.material));
    }
    sectionStarts.push_back(b.size());
    b.u16(static_cast<std::uint16_t>(materials.size()));
    for (const Ms3dMaterial& m : materials) {
      b.text("material", 32);
      for (int i = 0; i < 16; ++i) b.f32(0.5f);
      b.f32(8.0f);
      b.f32(1.0f);
      b.u8(0);
      if (m.unterminated)
        for (int i = 0; i < 128; ++i) b.u8('a');
      else
        b.text(m.texture, 128);
      b.text("", 128);
    }
    // The fifth offset marks the start of the trailer, or equals the file size when trailer is
    // false.
    sectionStarts.push_back(b.size());
    if (trailer) {
      b.f32(24.0f);
      b.f32(0.0f);
      b.u32(30);
      b.u16(0);
    }
    return b.bytes();
  }
};
