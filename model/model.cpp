/*
 * Turns the bytes of a model file into the arrays a Model owns and has its textures uploaded. Data
 * goes one way: read loads the file into memory, readBytes parses it into vectors, and only after
 * a successful parse are the old arrays freed and the new ones copied in. Texture loading runs
 * last, because it writes the texture ids into the materials just stored. The counts and the raw
 * arrays must change together, since clear relies on the counts to free what the groups and
 * materials own.
 */
#include "model/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "world/bytes.h"

namespace {

// Separate statements fix the order of the reads at x, y, z; as arguments of one call their order
// would be unspecified.
Vec3 readVec3(ByteReader& in) {
  Vec3 v;
  v.x = in.f32();
  v.y = in.f32();
  v.z = in.f32();
  return v;
}

// These sizes must equal what parse consumes per record. A vertex is 1 + 12 + 1 + 1 = 15 bytes, a
// triangle 2 + 6 + 36 + 12 + 12 + 2 = 70, a group without its list 33 + 2 + 1 = 36, a material 32
// + 64 + 4 + 5 + 128 + 128 = 361.
constexpr std::size_t kVertexRecord = 15;
constexpr std::size_t kTriangleRecord = 70;
constexpr std::size_t kGroupRecordWithoutTriangles = 36;
constexpr std::size_t kMaterialRecord = 361;
constexpr std::size_t kNameField = 128;
constexpr long kMaxFileSize = 256L << 20;

// The extra byte carries the terminating zero. The caller owns the result, which clear releases
// with delete[].
char* copyText(const std::string& s) {
  char* text = new char[s.size() + 1];
  std::memcpy(text, s.c_str(), s.size() + 1);
  return text;
}

// Everything parsed, held apart until the whole file has proved sound.
struct Parsed {
  std::vector<ModelVertex> vertices;
  std::vector<ModelTriangle> triangles;
  struct Group {
    int materialIndex = -1;
    std::vector<int> triangleIndices;
  };
  std::vector<Group> groups;
  struct Material {
    // Its texturePath stays null while parsing; the path is held in the string beside it until
    // readBytes makes the owned copy.
    ModelMaterial record;
    std::string texturePath;
  };
  std::vector<Material> materials;
};

bool parse(const std::uint8_t* data, std::size_t size, const std::string& modelDirectory,
           Parsed& out) {
  // A read past the end yields zeros and fails the reader, so a truncated file
  // is refused after parsing instead of read out of bounds.
  ByteReader c(data, size);
  const std::uint8_t* magic = c.take(10);
  if (!magic || std::memcmp(magic, "MS3D000000", 10) != 0) return false;
  const std::int32_t version = c.i32();
  if (!c.ok() || version < 3) return false;

  // Each count is checked against the bytes left before anything is
  // allocated for it.
  const int vertexCount = c.u16();
  if (!c.need(vertexCount, kVertexRecord)) return false;
  out.vertices.resize(vertexCount);
  for (ModelVertex& v : out.vertices) {
    c.skip(1);
    v.position = readVec3(c);
    v.boneId = c.i8();
    c.skip(1);
  }

  const int triangleCount = c.u16();
  if (!c.need(triangleCount, kTriangleRecord)) return false;
  out.triangles.resize(triangleCount);
  for (ModelTriangle& t : out.triangles) {
    c.skip(2);
    for (int& index : t.vertexIndices) {
      index = c.u16();
      // The value comes from an unsigned 16-bit field, so only the upper end needs a check. Later
      // code can then index the vertices with it directly.
      if (index >= vertexCount) return false;
    }
    for (Vec3& n : t.normals) n = readVec3(c);
    for (float& s : t.texS) s = c.f32();
    for (float& tt : t.texT) tt = 1.0f - c.f32();
    c.skip(2);
  }

  const int groupCount = c.u16();
  if (!c.need(groupCount, kGroupRecordWithoutTriangles)) return false;
  out.groups.resize(groupCount);
  for (Parsed::Group& g : out.groups) {
    c.skip(1 + 32);  // flags, name
    const int n = c.u16();
    // Two bytes for each index plus the material byte after the list: 10 triangles need 21 bytes.
    if (!c.need(std::uint64_t(n) * 2 + 1)) return false;
    g.triangleIndices.resize(n);
    for (int& index : g.triangleIndices) {
      index = c.u16();
      if (index >= triangleCount) return false;
    }
    // Signed, so -1 can mean no material. The materials come later in the file, so the index is
    // not compared with their count here; placement treats one out of range as untextured.
    g.materialIndex = c.i8();
  }

  const int materialCount = c.u16();
  if (!c.need(materialCount, kMaterialRecord)) return false;
  out.materials.resize(materialCount);
  for (Parsed::Material& m : out.materials) {
    c.skip(32);
    for (float& f : m.record.ambient) f = c.f32();
    for (float& f : m.record.diffuse) f = c.f32();
    for (float& f : m.record.specular) f = c.f32();
    for (float& f : m.record.emissive) f = c.f32();
    m.record.shininess = c.f32();
    c.skip(4 + 1);
    const char* name = reinterpret_cast<const char*>(c.take(kNameField));
    // Without a zero inside the field, building a string from it would run on into the bytes that
    // follow. At most 127 characters fit.
    if (!name || std::memchr(name, 0, kNameField) == nullptr) return false;
    c.skip(kNameField);
    // ".\name" is relative to the model's folder; the backslash stays and
    // joins the two, so the path reads as the file named it.
    if (name[0] == '.' && name[1] == '\\')
      m.texturePath = modelDirectory + (name + 1);
    else
      m.texturePath = name;
  }
  // Bytes after the last material are ignored.
  return c.ok();
}

// A model path without a folder is in the working directory.
std::string directoryOf(const std::string& path) {
  // Either separator counts, whichever comes last: "models/ship.ms3d" gives "models". A file
  // directly under the root gives an empty string, and the separator kept from ".\name" then still
  // leads to the root.
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string(".") : path.substr(0, sep);
}

// Hands the path to the upload with backslashes as folder separators, which
// is what they are in a model's texture names.
void upload(TextureUploads& textures, TextureKind kind, ModelMaterial& m) {
  // Works on a copy, so the material keeps its path as stored: "models\skin.bmp" is uploaded as
  // "models/skin.bmp". The path must not be null; loadMaterialTextures has ruled that out.
  std::string path = m.texturePath;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  textures.uploadTexture(kind, &m.textureId, path.c_str(), 0);
}

}  // namespace

Model::~Model() {
  clear();
}

void Model::clear() {
  // The inner arrays go first, because the pointers to them live in the arrays deleted below.
  // Resetting pointers and counts afterwards lets clear run again, or the destructor follow it,
  // with nothing left to free. Uploaded textures are not released.
  for (int i = 0; i < groupCount; ++i) delete[] groups[i].triangleIndices;
  for (int i = 0; i < materialCount; ++i) delete[] materials[i].texturePath;
  delete[] groups;
  delete[] materials;
  delete[] triangles;
  delete[] vertices;
  groups = nullptr;
  materials = nullptr;
  triangles = nullptr;
  vertices = nullptr;
  groupCount = materialCount = triangleCount = vertexCount = 0;
}

bool Model::read(const char* path, TextureUploads& textures) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;

  std::vector<std::uint8_t> bytes;
  // Each step runs only if the one before it worked, and the file is closed in one place whatever
  // the outcome.
  bool readOk = std::fseek(file, 0, SEEK_END) == 0;
  const long size = readOk ? std::ftell(file) : -1;
  // A directory opens too and reports an absurd size; nothing that size is
  // a model worth reading into memory.
  readOk = readOk && size >= 0 && size <= kMaxFileSize && std::fseek(file, 0, SEEK_SET) == 0;
  if (readOk) {
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file skips the read and is refused by the magic check in parse.
    readOk = size == 0 || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  if (!readOk) return false;
  return readBytes(bytes.data(), bytes.size(), path, textures);
}

bool Model::readBytes(const std::uint8_t* data, std::size_t size, const char* path,
                      TextureUploads& textures) {
  Parsed parsed;
  if (!parse(data, size, directoryOf(path), parsed)) return false;

  // Nothing of the old contents is touched before this point, which is what keeps a failed read
  // from changing the model.
  clear();
  vertexCount = static_cast<int>(parsed.vertices.size());
  vertices = new ModelVertex[vertexCount];
  std::copy(parsed.vertices.begin(), parsed.vertices.end(), vertices);
  triangleCount = static_cast<int>(parsed.triangles.size());
  triangles = new ModelTriangle[triangleCount];
  std::copy(parsed.triangles.begin(), parsed.triangles.end(), triangles);
  groupCount = static_cast<int>(parsed.groups.size());
  groups = new ModelGroup[groupCount];
  for (int i = 0; i < groupCount; ++i) {
    const Parsed::Group& g = parsed.groups[i];
    groups[i].materialIndex = g.materialIndex;
    groups[i].triangleCount = static_cast<int>(g.triangleIndices.size());
    groups[i].triangleIndices = new int[g.triangleIndices.size()];
    std::copy(g.triangleIndices.begin(), g.triangleIndices.end(), groups[i].triangleIndices);
  }
  materialCount = static_cast<int>(parsed.materials.size());
  materials = new ModelMaterial[materialCount];
  for (int i = 0; i < materialCount; ++i) {
    materials[i] = parsed.materials[i].record;
    // Replaces the null pointer copied with the record by a copy this model owns.
    materials[i].texturePath = copyText(parsed.materials[i].texturePath);
  }

  // An upload's outcome does not affect the result: the geometry is already in place and read
  // still succeeds.
  loadMaterialTextures(*this, textures);
  return true;
}

// Opening with "w" empties the log, so it holds the lines of the latest call alone.
void loadMaterialTextures(Model& model, TextureUploads& textures) {
  // Without the log the textures still load; only the lines are lost.
  std::FILE* log = std::fopen("data/debugLog.txt", "w");
  auto line = [log](const char* text) {
    if (log) std::fputs(text, log);
  };
  for (int i = 0; i < model.materialCount; ++i) {
    ModelMaterial& m = model.materials[i];
    const char* path = m.texturePath ? m.texturePath : "";
    if (path[0] == '\0') {
      m.textureId = 0;
      line("No Texture Specified\n");
      continue;
    }
    line(path);
    line("\n");
    // The tests run in the order jpg, tga, bmp and the first match decides the kind. A path that
    // matches none gets texture 0, and the loop goes on with the next material.
    if (std::strstr(path, ".jpg") || std::strstr(path, ".JPG")) {
      upload(textures, TextureKind::Jpeg, m);
      line("jpeg\n");
    } else if (std::strstr(path, ".tga")) {
      upload(textures, TextureKind::Tga, m);
      line("targa\n");
    } else if (std::strstr(path, ".bmp")) {
      upload(textures, TextureKind::Bmp, m);
      line("bmp\n");
    } else {
      m.textureId = 0;
      line("Error Loading Texture\n");
    }
  }
  if (log) std::fclose(log);
}
