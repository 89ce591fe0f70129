#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "world/vec3.h"

// Small mesh files in the formats Assimp reads, written by the tests.

// A unit cube from (0, 0, 0) to (1, 1, 1) as six quads over eight shared
// vertices; the top face uses material "top", the others "side", whose
// texture is side.jpg.
inline void writeObjCube(const std::string& path, const std::string& mtlName = "cube.mtl") {
  std::ofstream obj(path);
  obj << "mtllib " << mtlName << "\n"
      << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      << "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
      << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      << "usemtl side\n"
      << "f 1/1 4/4 3/3 2/2\n"  // back, z = 0
      << "f 5/1 6/2 7/3 8/4\n"  // front, z = 1
      << "f 1/1 5/2 8/3 4/4\n"  // left, x = 0
      << "f 2/1 3/4 7/3 6/2\n"  // right, x = 1
      << "f 1/1 2/2 6/3 5/4\n"  // bottom, y = 0
      << "usemtl top\n"
      << "f 4/1 8/2 7/3 3/4\n";  // top, y = 1
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  std::ofstream mtl(folder + mtlName);
  mtl << "newmtl side\nKd 0.5 0.5 0.5\nmap_Kd side.jpg\n"
      << "newmtl top\nKd 1 0 0\n";
}

// A UV sphere of the given radius around the origin: two poles and rings of
// `slices` points. Every triangle lists its own three corners, as STL files
// do, so only welding makes it one closed surface.
struct SphereMesh {
  std::vector<Vec3> vertices;
  std::vector<std::array<int, 3>> triangles;
};
inline SphereMesh sphere(float radius, int rings, int slices) {
  SphereMesh m;
  m.vertices.push_back({0.0f, radius, 0.0f});
  for (int r = 1; r <= rings; ++r) {
    const double polar = M_PI * r / (rings + 1);
    for (int s = 0; s < slices; ++s) {
      const double azimuth = 2.0 * M_PI * s / slices;
      m.vertices.push_back({static_cast<float>(radius * std::sin(polar) * std::cos(azimuth)),
                            static_cast<float>(radius * std::cos(polar)),
                            static_cast<float>(radius * std::sin(polar) * std::sin(azimuth))});
    }
  }
  m.vertices.push_back({0.0f, -radius, 0.0f});
  const int bottom = static_cast<int>(m.vertices.size()) - 1;
  auto ring = [slices](int r, int s) { return 1 + (r - 1) * slices + (s % slices); };
  for (int s = 0; s < slices; ++s) {
    m.triangles.push_back({0, ring(1, s + 1), ring(1, s)});
    for (int r = 1; r < rings; ++r) {
      m.triangles.push_back({ring(r, s), ring(r, s + 1), ring(r + 1, s + 1)});
      m.triangles.push_back({ring(r, s), ring(r + 1, s + 1), ring(r + 1, s)});
    }
    m.triangles.push_back({bottom, ring(rings, s), ring(rings, s + 1)});
  }
  return m;
}

inline void writeBinaryStl(const std::string& path, const SphereMesh& m) {
  std::vector<std::uint8_t> bytes(80, 0);
  auto put = [&bytes](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  const std::uint32_t count = static_cast<std::uint32_t>(m.triangles.size());
  put(&count, 4);
  for (const auto& t : m.triangles) {
    const float normal[3] = {0.0f, 0.0f, 0.0f};
    put(normal, 12);
    for (int c = 0; c < 3; ++c) {
      const Vec3& v = m.vertices[t[c]];
      const float xyz[3] = {v.x, v.y, v.z};
      put(xyz, 12);
    }
    const std::uint16_t attributes = 0;
    put(&attributes, 2);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A glTF 2 square standing in the x-y plane, from (0, 0) to (2, 2), as two
// indexed triangles over four vertices, with its buffer in quad.bin and a
// base colour texture named `texture`. glTF counts v down from the top of the
// picture: vertex 0, at the bottom left, has uv (0, 1).
inline void writeGltfQuad(const std::string& folder, const std::string& texture) {
  const float positions[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::ofstream bin(folder + "/quad.bin", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(positions), sizeof positions);
  bin.write(reinterpret_cast<const char*>(uvs), sizeof uvs);
  bin.write(reinterpret_cast<const char*>(indices), sizeof indices);
  bin.close();
  std::ofstream gltf(folder + "/quad.gltf");
  gltf << R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1},
                              "indices": 2, "material": 0}]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": ")"
       << texture << R"("}],
  "buffers": [{"uri": "quad.bin", "byteLength": 92}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 12}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
     "min": [0, 0, 0], "max": [2, 2, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}
  ]
})";
}
