#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "world/vec3.h"

struct ModelVertex {
  std::int8_t boneId = -1;  // joint index from the file, -1 for none; placement ignores it
  Vec3 position;
};

struct ModelTriangle {
  Vec3 normals[3];  // kept from the file, unused by placement
  float texS[3] = {0.0f, 0.0f, 0.0f};
  float texT[3] = {0.0f, 0.0f, 0.0f};  // 1 - t of the file: images are uploaded bottom row first
  int vertexIndices[3] = {0, 0, 0};
};

struct ModelGroup {
  int materialIndex = -1;  // -1 is no material
  int triangleCount = 0;
  int* triangleIndices = nullptr;  // owned; indices into Model::triangles
};

struct ModelMaterial {
  float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float diffuse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float emissive[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float shininess = 0.0f;
  std::uint32_t textureId = 0;  // OpenGL name, 0 when the material has none
  char* texturePath = nullptr;  // owned, zero-terminated; empty when the file names no texture
};

// The geometry of a MilkShape 3D model. One instance, replaced by every
// successful read; a failed read leaves it as it was.
class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  virtual ~Model();

  // False when the file cannot be opened or is not an acceptable model
  // (magic, version below 3, truncated, an index out of range, an
  // unterminated texture name); the contents are then unchanged. Every
  // material's texture goes through `textures`.
  bool read(const char* path, TextureUploads& textures);
  // The same for a file's contents already in memory: `path` names the file
  // only for the folder that ".\name" textures are relative to.
  bool readBytes(const std::uint8_t* data, std::size_t size, const char* path,
                 TextureUploads& textures);
  void clear();

  int groupCount = 0;
  ModelGroup* groups = nullptr;
  int materialCount = 0;
  ModelMaterial* materials = nullptr;
  int triangleCount = 0;
  ModelTriangle* triangles = nullptr;
  int vertexCount = 0;
  ModelVertex* vertices = nullptr;
};

// Uploads every material's texture through `textures` and writes
// "data/debugLog.txt". Every read uploads afresh: textures of earlier
// contents stay alive for the skin already placed with them.
void loadMaterialTextures(Model& model, TextureUploads& textures);
