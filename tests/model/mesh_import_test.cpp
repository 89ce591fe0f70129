/*
 * Sends small mesh files through the importer and checks the Model that comes out: welded corners,
 * groups by material, textures, and a size fitted to a given height. importMesh takes the texture
 * uploader and convertMesh does without it, while readModelFile chooses a reader by the file's
 * extension; fitModelToHeight is also tried alone on models built in memory. Several tests then
 * place the result in the fixture's world, where particle and spring counts confirm the welding.
 * The last test compares the importer with Model::read over a folder of ms3d files, and is built
 * when VARDELIX_SHARED_DIR is defined.
 */
#include "model/mesh_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model/placement.h"
#include "tests/model/mesh_files.h"
#include "tests/model/model_builder.h"
#include "tests/model/model_fixture.h"
#include "tests/model/ms3d_bytes.h"
#include "tests/model/world_checks.h"
#include "tests/render/json_lite.h"
#include "world/diagnostics.h"
#include "world/scene.h"

namespace {

class MeshImport : public PlacementFixture {
 protected:
  // Gives a path under dir_, the folder TearDown deletes, so files written through it do not
  // outlive the test.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
};

// Starts inside out, so the first vertex replaces both corners. hi needs lowest(): min() of a
// float is the smallest positive normal number and would stay above a model lying wholly below
// zero.
struct Box {
  Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
          std::numeric_limits<float>::max()};
  Vec3 hi{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
          std::numeric_limits<float>::lowest()};
};
// Takes in every vertex, also one that no triangle uses. With no vertices the box stays inside
// out, lo above hi.
Box boxOf(const Model& model) {
  Box b;
  for (int i = 0; i < model.vertexCount; ++i) {
    const Vec3& p = model.vertices[i].position;
    b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
    b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
  }
  return b;
}

TEST_F(MeshImport, ObjCubeIsWeldedAndGroupedByMaterial) {
  writeObjCube(at("cube.obj"));
  // One byte is enough, since the upload is scripted; what matters is that the file exists beside
  // the mesh. Without it the import would warn and leave the path empty.
  writeFile(at("side.jpg"), {0});
  Model model;
  const MeshImportResult r = importMesh(at("cube.obj").c_str(), 7.0f, model, textures);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(model.vertexCount, 8);
  EXPECT_EQ(model.triangleCount, 12);
  ASSERT_EQ(model.groupCount, 2);
  int sideTriangles = 0;
  // The order of the groups is left open: the textured one is known by its path and must hold five
  // faces of two triangles, the other the two of the top. sideTriangles starts at 0, so a result
  // with no textured group fails below.
  for (int g = 0; g < model.groupCount; ++g) {
    const ModelGroup& group = model.groups[g];
    ASSERT_GE(group.materialIndex, 0);
    ASSERT_LT(group.materialIndex, model.materialCount);
    const ModelMaterial& m = model.materials[group.materialIndex];
    if (m.texturePath[0] != '\0') {
      sideTriangles = group.triangleCount;
      EXPECT_EQ(std::filesystem::path(m.texturePath), dir_ / "side.jpg");
      EXPECT_EQ(m.textureId, 100u);  // the one upload the fakes recorded
    } else {
      EXPECT_EQ(group.triangleCount, 2);
      EXPECT_EQ(m.diffuse[0], 1.0f);
    }
  }
  EXPECT_EQ(sideTriangles, 10);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_STREQ(kindOf(uploads()[0]), "jpeg");

  // The unit cube is scaled by 7 / 1 = 7. y runs from the floor up to 7, while x and z are centred
  // on the origin, from -3.5 to 3.5.
  const Box b = boxOf(model);
  EXPECT_EQ(b.lo.y, 0.0f);
  EXPECT_EQ(b.hi.y, 7.0f);
  EXPECT_EQ(b.lo.x, -3.5f);
  EXPECT_EQ(b.hi.z, 3.5f);

  // Every edge is under 10, so nothing is cut: the welded cube places as
  // eight particles, one spring per distinct edge and one skin triangle each.
  ASSERT_NE(placeModelInNewBody(world, scene, logStream, model, 500, 100, 500), nullptr);
  EXPECT_EQ(world.particleCount, 8);
  // 12 cube edges and 6 face diagonals; the diagonals are the longest, 7 * sqrt(2) or about 9.90.
  EXPECT_EQ(world.springCount, 18);
  EXPECT_EQ(scene.triangleCount, 12);
  EXPECT_EQ(scene.groupCount, 2);
  expectConsistent(world, scene);
}

TEST_F(MeshImport, StlSphereWithUnsharedCornersBecomesOneClosedSkin) {
  // Two poles and 5 rings of 8 make 42 vertices. Each of the 8 slices has 2 cap triangles and 4 *
  // 2 between the rings, so 80 in all. The file lists 240 separate corners, so 42 vertices coming
  // back means they were welded.
  const SphereMesh s = sphere(1.0f, 5, 8);
  writeBinaryStl(at("ball.stl"), s);
  Model model;
  const MeshImportResult r = convertMesh(at("ball.stl").c_str(), 10.0f, model);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(model.vertexCount, static_cast<int>(s.vertices.size()));
  EXPECT_EQ(model.triangleCount, static_cast<int>(s.triangles.size()));

  ASSERT_NE(placeModelInNewBody(world, scene, logStream, model, 500, 100, 500), nullptr);
  EXPECT_EQ(world.particleCount, 42);
  EXPECT_EQ(world.springCount, 120);  // 3T/2: closed
  EXPECT_EQ(scene.triangleCount, 80);
  // The total alone could hide an open edge, if another edge had three triangles to make up for
  // it, so the springs are checked one by one.
  for (int i = 0; i < world.springCount; ++i)
    EXPECT_EQ(world.springs[i].triangleCount, 2) << "spring " << i << " is on an open edge";
  expectConsistent(world, scene);
}

TEST_F(MeshImport, GltfQuadKeepsItsTextureUpright) {
  writeGltfQuad(dir_.string(), "skin.jpg");
  writeFile(at("skin.jpg"), {0});
  Model model;
  const MeshImportResult r = importMesh(at("quad.gltf").c_str(), 2.0f, model, textures);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(model.vertexCount, 4);
  ASSERT_EQ(model.triangleCount, 2);
  ASSERT_EQ(model.groupCount, 1);
  const ModelMaterial& m = model.materials[model.groups[0].materialIndex];
  EXPECT_EQ(std::filesystem::path(m.texturePath), dir_ / "skin.jpg");
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_STREQ(kindOf(uploads()[0]), "jpeg");
  // The quad spans x -1..1 and y 0..2 after fitting; the picture's bottom row
  // (t = 0, uploaded first) lies along its bottom edge, its left column along
  // its left edge.
  for (int i = 0; i < model.triangleCount; ++i)
    for (int c = 0; c < 3; ++c) {
      const ModelTriangle& t = model.triangles[i];
      const Vec3& p = model.vertices[t.vertexIndices[c]].position;
      // The quad is already 2 high, so the scale is 1 and exact comparison holds. Vertex 0 ends at
      // (-1, 0) and was written with uv (0, 1): S must be (-1 + 1) / 2 = 0 and T 0 / 2 = 0, so v
      // has been turned into 1 - v.
      EXPECT_EQ(t.texS[c], (p.x + 1.0f) / 2.0f) << "triangle " << i << " corner " << c;
      EXPECT_EQ(t.texT[c], p.y / 2.0f) << "triangle " << i << " corner " << c;
    }
  ASSERT_NE(placeModelInNewBody(world, scene, logStream, model, 500, 100, 500), nullptr);
  EXPECT_EQ(world.particleCount, 4);
  // Four sides and the diagonal that the two triangles share.
  EXPECT_EQ(world.springCount, 5);
  EXPECT_EQ(scene.triangleCount, 2);
}

TEST_F(MeshImport, MissingTextureLeavesTheMaterialUntextured) {
  // The name is unescaped twice: C++ turns four backslashes into two, and the JSON reader turns
  // those into one. With two here, the glTF text would hold an invalid JSON escape.
  writeGltfQuad(dir_.string(), "C:\\\\Users\\\\maker\\\\gone.jpg");
  Model model;
  const MeshImportResult r = importMesh(at("quad.gltf").c_str(), 2.0f, model, textures);
  ASSERT_TRUE(r.ok) << r.error;
  // A texture that cannot be found costs a warning, not the import, and the warning must name the
  // file.
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("gone.jpg"), std::string::npos) << r.warnings[0];
  EXPECT_STREQ(model.materials[model.groups[0].materialIndex].texturePath, "");
  EXPECT_TRUE(uploads().empty());

  // A name from another machine is found by its bare file name beside the mesh.
  writeFile(at("gone.jpg"), {0});
  const MeshImportResult found = importMesh(at("quad.gltf").c_str(), 2.0f, model, textures);
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_TRUE(found.warnings.empty());
  EXPECT_EQ(std::filesystem::path(model.materials[model.groups[0].materialIndex].texturePath),
            dir_ / "gone.jpg");
}

TEST_F(MeshImport, FitScalesUniformlyAndStandsOnTheLowestPoint) {
  struct Case {
    const char* what;
    std::vector<Vec3> vertices;
    Vec3 lo, hi;
  };
  // The factor is 175 over the y extent. First case: 175 / 1750 = 0.1, so x, 1000 wide, becomes
  // -50 to 50 and z, 20 wide, -1 to 1. Second: 175 / 10 = 17.5, with half widths of 5 * 17.5 =
  // 87.5 and 2 * 17.5 = 35. Third: y has no extent, so the 20 of z is used instead, 175 / 20 =
  // 8.75.
  const Case cases[] = {
      {"millimetres, off the origin",
       {{-500, 1000, 20}, {500, 2750, 40}, {0, 1000, 30}},
       {-50, 0, -1},
       {50, 175, 1}},
      {"below the floor",
       {{0, -20, 0}, {5, -10, 2}, {10, -15, 4}},
       {-87.5f, 0, -35},
       {87.5f, 175, 35}},
      {"flat in y: the largest extent is the height",
       {{0, 5, 0}, {10, 5, 0}, {0, 5, 20}},
       {-43.75f, 0, -87.5f},
       {43.75f, 0, 87.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model model;
    fillModel(model, c.vertices, {{{0, 1, 2}}}, {{0}});
    std::string error;
    ASSERT_TRUE(fitModelToHeight(model, 175.0f, error)) << error;
    const Box b = boxOf(model);
    EXPECT_EQ(b.lo.y, c.lo.y);  // exactly on the floor
    EXPECT_FLOAT_EQ(b.hi.y, c.hi.y);
    EXPECT_FLOAT_EQ(b.lo.x, c.lo.x);
    EXPECT_FLOAT_EQ(b.hi.x, c.hi.x);
    EXPECT_FLOAT_EQ(b.lo.z, c.lo.z);
    EXPECT_FLOAT_EQ(b.hi.z, c.hi.z);
  }

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Bad {
    const char* what;
    std::vector<Vec3> vertices;
    float height;
  };
  // None of these gives a usable factor: a single place has no extent to divide by, a NaN spoils
  // the measuring, and a height of 0 would flatten the model.
  const Bad bad[] = {
      {"one point", {{3, 4, 5}, {3, 4, 5}, {3, 4, 5}}, 175.0f},
      {"not a number", {{0, 0, 0}, {1, nan, 0}, {0, 1, 0}}, 175.0f},
      {"no height to fit to", {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0.0f},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    Model model;
    fillModel(model, c.vertices, {{{0, 1, 2}}}, {{0}});
    std::string error;
    EXPECT_FALSE(fitModelToHeight(model, c.height, error));
    EXPECT_FALSE(error.empty());
    // A refusal must leave the positions as they were. y is not compared, because the second case
    // has a NaN there and NaN is unequal even to itself.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(model.vertices[i].position.x, c.vertices[i].x);
      EXPECT_EQ(model.vertices[i].position.z, c.vertices[i].z);
    }
  }
}

TEST_F(MeshImport, FailureSaysWhyAndKeepsTheModel) {
  // Each stream is a temporary, closed and flushed at the end of its statement, so the importer
  // finds the files complete.
  std::ofstream(at("lines.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n";
  std::ofstream(at("flat.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 1 2\nf 3 3 3\n";
  std::ofstream(at("noise.xyzzy")) << "certainly not a mesh\n";
  {
    // A binary STL header that promises more triangles than follow.
    std::vector<std::uint8_t> stl(84 + 50, 0);
    // The low byte of the triangle count: 200 triangles of 50 bytes would need 84 + 10000 bytes,
    // while the file has 134, enough for one.
    stl[80] = 200;
    writeFile(at("short.stl"), stl);
  }
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"absent.obj", "no such file"},
      {"lines.obj", "no triangles"},
      {"flat.obj", "no triangles with three distinct corners"},
      {"noise.xyzzy", "Assimp cannot read it: "},
      {"short.stl", "Assimp cannot read it: "},
      {".", "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Model model;
    // The model is filled before each call, so a failed import that cleared or half replaced it
    // would show.
    fillModel(model, {{0, 0, 0}, {8, 0, 0}, {4, 0, 7}}, {{{0, 1, 2}}}, {{0}});
    const ModelVertex* before = model.vertices;
    const MeshImportResult r = importMesh(at(c.file).c_str(), kMeshFigureHeight, model, textures);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    // Assimp's own words follow ours.
    if (std::string(c.says).rfind("Assimp", 0) == 0) {
      // The prefix alone would satisfy the search above; a longer error means that a reason
      // follows it.
      EXPECT_GT(r.error.size(), std::string(c.says).size()) << r.error;
    }
    // The pointer is compared too: the model must still hold the same array, not a new one of
    // equal size.
    EXPECT_EQ(model.vertices, before);
    EXPECT_EQ(model.vertexCount, 3);
    EXPECT_EQ(model.triangleCount, 1);
    EXPECT_TRUE(uploads().empty());
  }
}

// ms3d files keep their own reader and their own size; the rest are fitted.
TEST_F(MeshImport, Ms3dStaysWithItsOwnReader) {
  // Fitting would move this triangle from y 40 to the floor and stretch it from 1 to 175 high, so
  // the heights show which way it was read. The capitals in its name check that the choice of
  // reader ignores case.
  Ms3dModel m;
  m.vertices = {{0, 40, 0}, {1, 40, 0}, {0, 41, 0}};
  m.triangles = {{{0, 1, 2}}};
  m.groups = {{{0}, -1}};
  writeFile(at("tri.MS3D"), m.bytes());
  writeObjCube(at("cube.obj"));
  std::ofstream(at("cube.ms3d")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

  Model model;
  MeshImportResult r = readModelFile(at("tri.MS3D").c_str(), 175.0f, model, textures);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(model.vertexCount, 3);
  EXPECT_EQ(boxOf(model).lo.y, 40.0f);
  EXPECT_EQ(boxOf(model).hi.y, 41.0f);

  r = readModelFile(at("cube.obj").c_str(), 175.0f, model, textures);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(model.vertexCount, 8);
  EXPECT_EQ(boxOf(model).hi.y, 175.0f);

  // An OBJ under an ms3d name is not an ms3d file: refused, model kept.
  r = readModelFile(at("cube.ms3d").c_str(), 175.0f, model, textures);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // These are the cube's vertices from the read before, still in place after the refusal.
  EXPECT_EQ(model.vertexCount, 8);
}

#ifdef VARDELIX_SHARED_DIR
// One triangle as placement sees it: corner positions and texture coordinates.
using TriangleKey = std::tuple<float, float, float, float, float, float, float, float, float, float,
                               float, float, float, float, float>;
// Looks up positions instead of comparing indices, since welding renumbers the vertices. Corners
// stay in stored order, so a match needs the same first corner and the same winding.
TriangleKey keyOf(const Model& m, int i) {
  const ModelTriangle& t = m.triangles[i];
  const Vec3& a = m.vertices[t.vertexIndices[0]].position;
  const Vec3& b = m.vertices[t.vertexIndices[1]].position;
  const Vec3& c = m.vertices[t.vertexIndices[2]].position;
  return {a.x, a.y,       a.z,       b.x,       b.y,       b.z,       c.x,      c.y,
          c.z, t.texS[0], t.texS[1], t.texS[2], t.texT[0], t.texT[1], t.texT[2]};
}
bool samePlace(const Vec3& a, const Vec3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Assimp reads the corpus's ms3d files too: what it makes of them, fitted,
// is our own reader's model fitted the same way, triangle for triangle and
// bit for bit, with corners at one place welded; and the files Assimp refuses
// fail with its words.
TEST_F(MeshImport, CorpusAgreesWithTheMs3dReader) {
  const std::filesystem::path corpus = std::filesystem::path(VARDELIX_SHARED_DIR) / "corpus";
  if (!std::filesystem::exists(corpus / "assimp_info.json")) GTEST_SKIP() << "no corpus";
  const Json facts = Json::parse(readFile((corpus / "assimp_info.json").string()));
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus / "ms3d")) {
    if (entry.path().extension() != ".ms3d") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Json& info = facts[name]["default_postprocessing"];
    // A file that the facts do not name ends the test here instead of being passed over.
    ASSERT_FALSE(info.isNull()) << "no facts";
    Model theirs;
    const MeshImportResult r = convertMesh(entry.path().string().c_str(), 60.0f, theirs);
    if (info["exit_code"].asInt() != 0) {
      EXPECT_FALSE(r.ok);
      const std::string said = info["error"].items.at(0).text;
      // "ERROR: Failed to load file: " is the command line tool's.
      const std::size_t lead = said.find(": ", said.find("load file"));
      const std::string why = lead == std::string::npos ? said : said.substr(lead + 2);
      EXPECT_NE(r.error.find(why), std::string::npos) << r.error << " / " << why;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    Model ours;
    ASSERT_TRUE(ours.read(entry.path().string().c_str(), textures));
    std::string error;
    ASSERT_TRUE(fitModelToHeight(ours, 60.0f, error)) << error;

    // Counts the distinct places after fitting, which is the number of vertices that welding
    // should leave.
    std::set<std::tuple<float, float, float>> places;
    for (int i = 0; i < ours.vertexCount; ++i) {
      const Vec3& p = ours.vertices[i].position;
      places.emplace(p.x, p.y, p.z);
    }
    EXPECT_EQ(theirs.vertexCount, static_cast<int>(places.size()));
    // Multisets, so a triangle listed twice must also come back twice, while the order of the
    // triangles does not matter.
    std::multiset<TriangleKey> expected, got;
    for (int i = 0; i < ours.triangleCount; ++i) {
      const ModelTriangle& t = ours.triangles[i];
      const Vec3* c[3];
      for (int k = 0; k < 3; ++k) c[k] = &ours.vertices[t.vertexIndices[k]].position;
      // Welding makes one vertex of two corners at one place, and the importer drops a triangle
      // without three distinct corners, so none is expected for it.
      if (samePlace(*c[0], *c[1]) || samePlace(*c[1], *c[2]) || samePlace(*c[2], *c[0])) continue;
      expected.insert(keyOf(ours, i));
    }
    for (int i = 0; i < theirs.triangleCount; ++i) got.insert(keyOf(theirs, i));
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(theirs.triangleCount, static_cast<int>(expected.size()));
    EXPECT_LE(theirs.triangleCount, info["faces"].asInt());

    // Where the file has no two vertices at one place, placement makes the
    // same of both.
    if (places.size() == static_cast<std::size_t>(ours.vertexCount) &&
        expected.size() == static_cast<std::size_t>(ours.triangleCount)) {
      // Counting adds nothing to the world, so both models are measured against the same free
      // pools.
      const PlacementCounts a = placementCounts(world, scene, ours, 500, 100, 500);
      const PlacementCounts b = placementCounts(world, scene, theirs, 500, 100, 500);
      EXPECT_EQ(a.particles, b.particles);
      EXPECT_EQ(a.springs, b.springs);
      EXPECT_EQ(a.skinTriangles, b.skinTriangles);
    }
    ++compared;
  }
  // Refused files do not reach the counter, so an empty folder, or one where every file is
  // refused, fails here instead of passing unnoticed.
  EXPECT_GT(compared, 0);
}
#endif

}  // namespace
