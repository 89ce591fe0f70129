#include "model/mesh_import.h"

#include <assimp/material.h>     // Required for: aiMaterial, aiTextureType_DIFFUSE
#include <assimp/postprocess.h>  // Required for: aiProcess_* steps
#include <assimp/scene.h>        // Required for: aiScene, aiMesh

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "world/position_key.h"

namespace {

// Triangles only, in one coordinate frame. Vertices are welded afterwards by
// exact position, not by Assimp, which would keep corners apart that differ
// in a normal or a UV.
constexpr unsigned kImportSteps =
    aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_ValidateDataStructure;

// Far more than any mesh that fits the particle pool needs, even with its
// animations; a bigger file is refused before Assimp holds it in memory.
constexpr std::uintmax_t kMaxMeshFileSize = std::uintmax_t{256} << 20;

struct Corner {
  Vec3 position;
  Vec3 normal;
  float s = 0.0f;
  float t = 0.0f;
};

struct RawTriangle {
  Corner corners[3];
  int material = 0;
};

struct RawMaterial {
  ModelMaterial record;
  std::string texturePath;
};

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The box of a set of points and the uniform scale and shift that fit it to a
// height. Worked in double, so that a mesh of huge coordinates neither
// overflows its extent nor loses its lowest point to rounding.
class HeightFit {
 public:
  void include(const Vec3& p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      lo_[i] = std::min(lo_[i], c[i]);
      hi_[i] = std::max(hi_[i], c[i]);
    }
  }

  bool solve(float height, std::string& error) {
    if (!(height > 0.0f) || !std::isfinite(height)) {
      error = "the height to fit to must be a number above 0";
      return false;
    }
    double extent = hi_[1] - lo_[1];
    if (!(extent > 0.0)) extent = std::max(hi_[0] - lo_[0], hi_[2] - lo_[2]);
    if (!(extent > 0.0)) {
      error = "the mesh has no extent: all its corners are at one point";
      return false;
    }
    scale_ = double{height} / extent;
    return true;
  }

  Vec3 apply(const Vec3& p) const {
    const double midX = (lo_[0] + hi_[0]) * 0.5;
    const double midZ = (lo_[2] + hi_[2]) * 0.5;
    return Vec3{static_cast<float>((p.x - midX) * scale_),
                static_cast<float>((p.y - lo_[1]) * scale_),
                static_cast<float>((p.z - midZ) * scale_)};
  }

 private:
  double lo_[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::max()};
  double hi_[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::lowest()};
  double scale_ = 1.0;
};

Vec3 vec3Of(const aiVector3D& v) {
  return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

void copyColor(const aiMaterial& m, const char* key, unsigned type, unsigned index, float out[4]) {
  aiColor4D c;
  if (m.Get(key, type, index, c) != AI_SUCCESS) return;
  out[0] = static_cast<float>(c.r);
  out[1] = static_cast<float>(c.g);
  out[2] = static_cast<float>(c.b);
  out[3] = static_cast<float>(c.a);
}

bool isFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// The texture file a material names, looked for where the name points from
// the mesh's folder, then by its bare file name beside the mesh (files made
// elsewhere often name a folder of the machine they were made on). Empty when
// neither exists: a texture that cannot be opened would end the program in
// the upload.
std::string resolveTexture(const std::string& name, const std::filesystem::path& folder) {
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::filesystem::path named(slashed);
  const std::filesystem::path first = named.is_absolute() ? named : folder / named;
  if (isFile(first)) return first.lexically_normal().string();
  const std::filesystem::path beside = folder / named.filename();
  if (!named.filename().empty() && isFile(beside)) return beside.lexically_normal().string();
  return std::string();
}

RawMaterial convertMaterial(const aiScene& scene, const aiMaterial& m, int index,
                            const std::filesystem::path& folder, MeshImportResult& result) {
  RawMaterial out;
  copyColor(m, AI_MATKEY_COLOR_AMBIENT, out.record.ambient);
  copyColor(m, AI_MATKEY_COLOR_DIFFUSE, out.record.diffuse);
  copyColor(m, AI_MATKEY_COLOR_SPECULAR, out.record.specular);
  copyColor(m, AI_MATKEY_COLOR_EMISSIVE, out.record.emissive);
  ai_real shininess = 0;
  if (m.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS)
    out.record.shininess = static_cast<float>(shininess);

  // glTF names its colour texture the base colour; Assimp lists it as both.
  aiString file;
  if (m.GetTexture(aiTextureType_DIFFUSE, 0, &file) != AI_SUCCESS &&
      m.GetTexture(aiTextureType_BASE_COLOR, 0, &file) != AI_SUCCESS)
    return out;
  const std::string name = file.C_Str();
  if (name.empty()) return out;
  const std::string which = "material " + std::to_string(index) + ": ";
  if (scene.GetEmbeddedTexture(file.C_Str())) {
    result.warnings.push_back(which + "its texture is stored inside the file, which is not read;" +
                              " it stays untextured");
    return out;
  }
  out.texturePath = resolveTexture(name, folder);
  if (out.texturePath.empty())
    result.warnings.push_back(which + "texture \"" + name + "\" not found next to the mesh;" +
                              " it stays untextured");
  return out;
}

char* copyText(const std::string& s) {
  char* text = new char[s.size() + 1];
  std::memcpy(text, s.c_str(), s.size() + 1);
  return text;
}

}  // namespace

bool fitModelToHeight(Model& model, float height, std::string& error) {
  HeightFit fit;
  for (int i = 0; i < model.vertexCount; ++i) {
    if (!finite(model.vertices[i].position)) {
      error = "a vertex position is not a finite number";
      return false;
    }
    fit.include(model.vertices[i].position);
  }
  if (!fit.solve(height, error)) return false;
  std::vector<Vec3> fitted(static_cast<std::size_t>(model.vertexCount));
  for (int i = 0; i < model.vertexCount; ++i) {
    fitted[i] = fit.apply(model.vertices[i].position);
    if (!finite(fitted[i])) {
      error = "the fitted mesh does not fit in single-precision numbers";
      return false;
    }
  }
  for (int i = 0; i < model.vertexCount; ++i) model.vertices[i].position = fitted[i];
  return true;
}

MeshImportResult convertMesh(const char* path, float height, Model& model) {
  MeshImportResult result;
  auto fail = [&result](const std::string& why) {
    result.error = why;
    return result;
  };

  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail("its size cannot be read: " + ec.message());
  if (size > kMaxMeshFileSize)
    return fail("the file is larger than " + std::to_string(kMaxMeshFileSize >> 20) + " MB");

  Assimp::Importer importer;
  const aiScene* scene = nullptr;
  try {
    scene = importer.ReadFile(path, kImportSteps);
  } catch (const std::exception& e) {
    return fail(std::string("Assimp failed: ") + e.what());
  }
  if (!scene) return fail(std::string("Assimp cannot read it: ") + importer.GetErrorString());
  if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)
    return fail("Assimp read it only in part (no complete scene)");

  // Every triangle corner on its own first; node transforms are already in.
  std::vector<RawTriangle> raw;
  std::size_t skippedPrimitives = 0;
  for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
    const aiMesh* mesh = scene->mMeshes[mi];
    if (!mesh || !mesh->mVertices) continue;
    if (mesh->mMaterialIndex >= scene->mNumMaterials)
      return fail("mesh " + std::to_string(mi) + " names a material the file does not have");
    const aiVector3D* uv = mesh->mTextureCoords[0];
    for (unsigned fi = 0; fi < mesh->mNumFaces; ++fi) {
      const aiFace& face = mesh->mFaces[fi];
      if (face.mNumIndices != 3) {
        ++skippedPrimitives;
        continue;
      }
      RawTriangle t;
      t.material = static_cast<int>(mesh->mMaterialIndex);
      for (int c = 0; c < 3; ++c) {
        const unsigned v = face.mIndices[c];
        if (v >= mesh->mNumVertices)
          return fail("mesh " + std::to_string(mi) + " names a vertex it does not have");
        Corner& corner = t.corners[c];
        corner.position = vec3Of(mesh->mVertices[v]);
        if (!finite(corner.position)) return fail("a vertex position is not a finite number");
        if (mesh->mNormals) corner.normal = vec3Of(mesh->mNormals[v]);
        if (uv) {
          corner.s = static_cast<float>(uv[v].x);
          corner.t = static_cast<float>(uv[v].y);
        }
      }
      raw.push_back(t);
    }
  }
  if (skippedPrimitives)
    result.warnings.push_back(std::to_string(skippedPrimitives) +
                              " points and lines were left out: only triangles make a skin");
  if (raw.empty()) return fail("the file holds no triangles");

  HeightFit fit;
  for (const RawTriangle& t : raw)
    for (const Corner& c : t.corners) fit.include(c.position);
  std::string fitError;
  if (!fit.solve(height, fitError)) return fail(fitError);

  // Weld after fitting, so that corners the fit rounds onto one place are
  // one vertex too.
  std::vector<ModelVertex> vertices;
  std::vector<ModelTriangle> triangles;
  std::vector<int> triangleMaterials;
  std::unordered_map<PositionKey, int, PositionHash> welded;
  std::size_t degenerate = 0;
  for (const RawTriangle& t : raw) {
    ModelTriangle out;
    for (int c = 0; c < 3; ++c) {
      const Vec3 p = fit.apply(t.corners[c].position);
      if (!finite(p)) return fail("the fitted mesh does not fit in single-precision numbers");
      PositionKey key;
      positionKey(p, key);  // finite, so it always has one
      auto [it, added] = welded.emplace(key, static_cast<int>(vertices.size()));
      if (added) {
        ModelVertex v;
        v.position = p;
        vertices.push_back(v);
      }
      out.vertexIndices[c] = it->second;
      out.normals[c] = t.corners[c].normal;
      out.texS[c] = t.corners[c].s;
      // Assimp already counts v up from the picture's bottom row, the first
      // one uploaded: that is the ms3d reader's 1 - t of a file that counts
      // down from the top.
      out.texT[c] = t.corners[c].t;
    }
    // A triangle with two corners at one place has no edges worth a spring;
    // placement would tie a particle to itself.
    if (out.vertexIndices[0] == out.vertexIndices[1] ||
        out.vertexIndices[1] == out.vertexIndices[2] ||
        out.vertexIndices[2] == out.vertexIndices[0]) {
      ++degenerate;
      continue;
    }
    triangles.push_back(out);
    triangleMaterials.push_back(t.material);
  }
  if (degenerate)
    result.warnings.push_back(std::to_string(degenerate) +
                              " triangles with two corners at one place were left out");
  if (triangles.empty()) return fail("the file holds no triangles with three distinct corners");
  if (vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      triangles.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail("the mesh has more corners than a model can count");

  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::vector<RawMaterial> materials;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    if (!scene->mMaterials[i]) return fail("material " + std::to_string(i) + " is missing");
    materials.push_back(convertMaterial(*scene, *scene->mMaterials[i], static_cast<int>(i),
                                        folder.empty() ? "." : folder, result));
  }

  // One group per material that has triangles, in material order; the
  // triangles keep the order of the file's meshes and faces.
  std::vector<std::vector<int>> byMaterial(materials.size());
  for (std::size_t i = 0; i < triangles.size(); ++i)
    byMaterial[triangleMaterials[i]].push_back(static_cast<int>(i));

  model.clear();
  model.vertexCount = static_cast<int>(vertices.size());
  model.vertices = new ModelVertex[vertices.size()];
  std::copy(vertices.begin(), vertices.end(), model.vertices);
  model.triangleCount = static_cast<int>(triangles.size());
  model.triangles = new ModelTriangle[triangles.size()];
  std::copy(triangles.begin(), triangles.end(), model.triangles);
  model.materialCount = static_cast<int>(materials.size());
  model.materials = new ModelMaterial[materials.size()];
  for (std::size_t i = 0; i < materials.size(); ++i) {
    model.materials[i] = materials[i].record;
    model.materials[i].texturePath = copyText(materials[i].texturePath);
  }
  const auto used = std::count_if(byMaterial.begin(), byMaterial.end(),
                                  [](const std::vector<int>& g) { return !g.empty(); });
  model.groupCount = static_cast<int>(used);
  model.groups = new ModelGroup[used];
  int g = 0;
  for (std::size_t m = 0; m < byMaterial.size(); ++m) {
    if (byMaterial[m].empty()) continue;
    ModelGroup& group = model.groups[g++];
    group.materialIndex = static_cast<int>(m);
    group.triangleCount = static_cast<int>(byMaterial[m].size());
    group.triangleIndices = new int[byMaterial[m].size()];
    std::copy(byMaterial[m].begin(), byMaterial[m].end(), group.triangleIndices);
  }
  result.ok = true;
  return result;
}

MeshImportResult importMesh(const char* path, float height, Model& model,
                            TextureUploads& textures) {
  MeshImportResult result = convertMesh(path, height, model);
  if (result.ok) loadMaterialTextures(model, textures);
  return result;
}

namespace {

std::string lowerExtension(const char* path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

bool isModelFileName(const char* path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".ms3d") return true;
  if (extension.empty()) return false;
  return Assimp::Importer().IsExtensionSupported(extension);
}

MeshImportResult readModelFile(const char* path, float height, Model& model,
                               TextureUploads& textures) {
  const std::string extension = lowerExtension(path);
  if (extension != ".ms3d") return importMesh(path, height, model, textures);
  MeshImportResult result;
  result.ok = model.read(path, textures);
  if (!result.ok)
    result.error = "not a MilkShape 3D model the reader accepts (missing, damaged or cut short)";
  return result;
}
