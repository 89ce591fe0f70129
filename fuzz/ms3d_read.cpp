// The MilkShape reader alone, on bytes in memory.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::NoTextures textures;
  Model model;
  if (!model.readBytes(data, size, "fuzz/input.ms3d", textures)) {
    // Refused bytes must leave both counts at zero, even when reading stopped partway through.
    if (model.vertexCount != 0 || model.triangleCount != 0) fuzzsupport::fault("refusal kept data");
    return 0;
  }
  // Every index the placement follows stays inside the model.
  for (int t = 0; t < model.triangleCount; ++t)
    for (int index : model.triangles[t].vertexIndices)
      if (index < 0 || index >= model.vertexCount) fuzzsupport::fault("vertex index");
  for (int g = 0; g < model.groupCount; ++g)
    for (int k = 0; k < model.groups[g].triangleCount; ++k) {
      // A group's entries index triangles, not vertices, so the bound is triangleCount: with 12
      // triangles, 11 passes and 12 faults.
      const int index = model.groups[g].triangleIndices[k];
      if (index < 0 || index >= model.triangleCount) fuzzsupport::fault("triangle index");
    }
  // NoTextures ignores the path it is given, so uploading alone would not expose a null one.
  for (int m = 0; m < model.materialCount; ++m)
    if (model.materials[m].texturePath == nullptr) fuzzsupport::fault("texture path");
  return 0;
}
