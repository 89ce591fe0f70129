#pragma once

#include <string>
#include <vector>

#include "model/model.h"

// How tall an imported mesh is made: about the height of the figures placement
// is used to, whatever unit the file was drawn in.
inline constexpr float kMeshFigureHeight = 175.0f;

struct MeshImportResult {
  bool ok = false;
  std::string error;                  // why the import failed; empty on success
  std::vector<std::string> warnings;  // what was dropped on the way, one line each
};

// Reads any mesh file Assimp understands (OBJ, PLY, STL, glTF 2 / GLB, Collada,
// FBX, 3DS, ...) into model: the scene's node transforms applied, polygons
// triangulated, corners at one position welded into one vertex (placement
// needs shared corners to make one closed skin), the first UV channel with t
// flipped as the ms3d reader does, one group per material, and each material's
// diffuse texture resolved next to the file. The whole mesh is then fitted to
// height by fitModelToHeight. Uploads no texture. On failure the model keeps
// what it held.
MeshImportResult convertMesh(const char* path, float height, Model& model);

// convertMesh, then the same texture upload through `textures` a model read
// makes.
MeshImportResult importMesh(const char* path, float height, Model& model, TextureUploads& textures);

// Reads a model file with the reader its extension asks for: ".ms3d", in any
// letter case, goes to Model::read and stays as the file has it, unscaled,
// like the shipped models; every other file goes through importMesh.
MeshImportResult readModelFile(const char* path, float height, Model& model,
                               TextureUploads& textures);

// Whether the file's extension names a model readModelFile reads: ".ms3d" or
// a format Assimp knows, in any letter case. Looks at the name only.
bool isModelFileName(const char* path);

// Scales the model uniformly so that it is height tall, its lowest point at
// y = 0 and the middle of its x and z extents at 0, so that placing it at a
// height puts its feet there. A model flat in y takes its largest extent as
// its height. False, with the model unchanged, when it has no extent at all
// or a position that is not finite.
bool fitModelToHeight(Model& model, float height, std::string& error);
