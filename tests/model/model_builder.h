/*
 * Builds a Model straight from lists of vertices, triangles and groups, so that a test can set up
 * exactly the mesh it needs, including ones that a reader would turn away.
 */
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "model/model.h"

// Fills a Model in memory, without a file.
struct MeshTriangle {
  std::array<int, 3> v;
  std::array<float, 3> s{0.0f, 0.0f, 0.0f};
  std::array<float, 3> t{0.0f, 0.0f, 0.0f};
};

// Clears the model first, so the same one can be filled again, then hands it arrays made with
// new[] for it to own. Indices are copied unchecked: one that is out of range goes in as it
// stands.
inline void fillModel(Model& model, const std::vector<Vec3>& vertices,
                      const std::vector<MeshTriangle>& triangles,
                      const std::vector<std::vector<int>>& groups,
                      const std::vector<int>& groupMaterials = {},
                      const std::vector<std::uint32_t>& materialTextures = {}) {
  model.clear();
  model.vertexCount = static_cast<int>(vertices.size());
  model.vertices = new ModelVertex[vertices.size()];
  for (std::size_t i = 0; i < vertices.size(); ++i) model.vertices[i].position = vertices[i];
  model.triangleCount = static_cast<int>(triangles.size());
  model.triangles = new ModelTriangle[triangles.size()];
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      model.triangles[i].vertexIndices[c] = triangles[i].v[c];
      model.triangles[i].texS[c] = triangles[i].s[c];
      model.triangles[i].texT[c] = triangles[i].t[c];
    }
  model.groupCount = static_cast<int>(groups.size());
  model.groups = new ModelGroup[groups.size()];
  for (std::size_t g = 0; g < groups.size(); ++g) {
    model.groups[g].triangleCount = static_cast<int>(groups[g].size());
    model.groups[g].triangleIndices = new int[groups[g].size()];
    for (std::size_t k = 0; k < groups[g].size(); ++k)
      model.groups[g].triangleIndices[k] = groups[g][k];
    // A group past the end of groupMaterials gets -1, no material: with {2} and two groups, the
    // first gets 2 and the second -1.
    model.groups[g].materialIndex = g < groupMaterials.size() ? groupMaterials[g] : -1;
  }
  model.materialCount = static_cast<int>(materialTextures.size());
  model.materials = new ModelMaterial[materialTextures.size()];
  for (std::size_t m = 0; m < materialTextures.size(); ++m) {
    model.materials[m].textureId = materialTextures[m];
    // One byte holding the terminator, so the path reads as an empty string.
    model.materials[m].texturePath = new char[1]{'\0'};
  }
}
