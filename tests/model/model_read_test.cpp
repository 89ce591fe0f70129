/*
 * Checks Model::read on ms3d files that the tests put together byte by byte: what a good file
 * turns into, which texture loader a material name selects, what is logged, and which files are
 * refused. Most tests start from triangleModel, alter one thing, write the bytes into the
 * fixture's folder and read them back. For refusals the model is first filled by loadReference,
 * and expectReference then shows that the failed read left it alone. The scripted textures record
 * uploads, so a test can also see that a refused file uploaded nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "model/model.h"
#include "tests/model/model_fixture.h"
#include "tests/model/ms3d_bytes.h"

namespace {

using ModelRead = ModelFixture;

// One triangle over three vertices in one group with one material.
Ms3dModel triangleModel(const std::string& texture = "") {
  // The fourth number of a vertex comes back as its boneId, here 5, -1 and 0.
  Ms3dModel m;
  m.vertices = {{1, 2, 3, 5}, {4, 5, 6, -1}, {7, 8, 9, 0}};
  Ms3dTriangle t{{0, 1, 2}};
  t.s[0] = 0.1f;
  t.s[1] = 0.2f;
  t.s[2] = 0.3f;
  // The reader stores 1 - t, so 0, 0.25 and 1 come back as 1, 0.75 and 0. Floats hold these values
  // exactly, which lets the test compare them with EXPECT_EQ.
  t.t[0] = 0.0f;
  t.t[1] = 0.25f;
  t.t[2] = 1.0f;
  m.triangles = {t};
  m.groups = {{{0}, 0}};
  m.materials = {{texture}};
  return m;
}

// A second, different model, so a refused read shows it kept this one.
void loadReference(Model& model) {
  // Its 4 vertices, 2 triangles and 0 materials differ from the 3, 1 and 1 of triangleModel, so a
  // mix of the two models would be noticed.
  Ms3dModel m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
  m.groups = {{{0, 1}, -1}};
  ModelFixture::writeFile("data/model/reference.ms3d", m.bytes());
  ScriptedTextures textures;  // it has no materials: nothing to upload
  // A failed ASSERT returns from this helper alone; the calling test carries on with whatever the
  // model holds.
  ASSERT_TRUE(model.read("data/model/reference.ms3d", textures));
  ASSERT_EQ(model.vertexCount, 4);
}

void expectReference(const Model& model) {
  EXPECT_EQ(model.vertexCount, 4);
  EXPECT_EQ(model.triangleCount, 2);
  EXPECT_EQ(model.groupCount, 1);
  EXPECT_EQ(model.materialCount, 0);
  EXPECT_EQ(model.vertices[3].position.z, 1.0f);
}

TEST_F(ModelRead, ReadsRecordsWithFlippedT) {
  writeFile("data/model/m.ms3d", triangleModel().bytes());
  Model model;
  ASSERT_TRUE(model.read("data/model/m.ms3d", textures));
  ASSERT_EQ(model.vertexCount, 3);
  EXPECT_EQ(model.vertices[1].position.x, 4.0f);
  EXPECT_EQ(model.vertices[2].position.z, 9.0f);
  EXPECT_EQ(model.vertices[0].boneId, 5);
  EXPECT_EQ(model.vertices[1].boneId, -1);
  ASSERT_EQ(model.triangleCount, 1);
  const ModelTriangle& t = model.triangles[0];
  EXPECT_EQ(t.vertexIndices[2], 2);
  EXPECT_EQ(t.texS[1], 0.2f);
  EXPECT_EQ(t.texT[0], 1.0f);
  EXPECT_EQ(t.texT[1], 0.75f);
  EXPECT_EQ(t.texT[2], 0.0f);
  EXPECT_EQ(t.normals[0].y, 1.0f);
  ASSERT_EQ(model.groupCount, 1);
  EXPECT_EQ(model.groups[0].materialIndex, 0);
  ASSERT_EQ(model.materialCount, 1);
  EXPECT_EQ(model.materials[0].diffuse[2], 0.5f);
  EXPECT_EQ(model.materials[0].shininess, 8.0f);
  EXPECT_STREQ(model.materials[0].texturePath, "");
  EXPECT_EQ(model.materials[0].textureId, 0u);
}

TEST_F(ModelRead, VersionAndMagic) {
  struct Case {
    const char* magic;
    std::int32_t version;
    bool accepted;
  } cases[] = {{"MS3D000000", 2, false},
               {"MS3D000000", -1, false},
               {"MS3D000000", 3, true},
               {"MS3D000000", 4, true},
               {"MS3D000001", 4, false}};
  for (const Case& c : cases) {
    Ms3dModel m = triangleModel();
    m.version = c.version;
    std::vector<std::uint8_t> bytes = m.bytes();
    // Copies ten characters without the terminator, which would otherwise overwrite the first byte
    // of the version.
    std::memcpy(bytes.data(), c.magic, 10);
    writeFile("data/model/m.ms3d", bytes);
    Model model;
    loadReference(model);
    EXPECT_EQ(model.read("data/model/m.ms3d", textures), c.accepted) << c.magic << " " << c.version;
    if (c.accepted)
      EXPECT_EQ(model.vertexCount, 3);
    else
      expectReference(model);
  }
}

TEST_F(ModelRead, MissingFileOrFolderIsRefused) {
  Model model;
  loadReference(model);
  EXPECT_FALSE(model.read("data/model/absent.ms3d", textures));
  EXPECT_FALSE(model.read("data/model", textures));  // a folder opens, but reads as nothing
  // Trying to read an absent file must not create it.
  EXPECT_FALSE(std::filesystem::exists("data/model/absent.ms3d"));
  expectReference(model);
}

TEST_F(ModelRead, GroupDetails) {
  Ms3dModel m = triangleModel();
  m.groups = {{{}, -1}, {{0, 0}, 7}};  // empty group; material byte out of range is kept
  writeFile("data/model/m.ms3d", m.bytes());
  Model model;
  ASSERT_TRUE(model.read("data/model/m.ms3d", textures));
  ASSERT_EQ(model.groupCount, 2);
  EXPECT_EQ(model.groups[0].triangleCount, 0);
  EXPECT_EQ(model.groups[0].materialIndex, -1);
  // Triangle 0 is listed twice and counted twice: repeats within a group are kept.
  EXPECT_EQ(model.groups[1].triangleCount, 2);
  // The model has one material, so 7 points past the end. Code that uses materialIndex must check
  // its range as well as test for -1.
  EXPECT_EQ(model.groups[1].materialIndex, 7);
}

TEST_F(ModelRead, TexturePathsLoadersAndLog) {
  // A leading dot and backslash is replaced by the model's folder and a backslash, if the model's
  // path has a folder; other names stay as written. The file is then opened with forward slashes,
  // while the stored path and the log keep the backslashes. The loader depends on finding an
  // ending anywhere in the name, so a.jpg.bmp counts as jpeg. Upper case works for JPG but not for
  // TGA, and an unknown ending still lets the model load, with texture 0.
  struct Case {
    const char* modelPath;
    const char* name;
    const char* texturePath;
    const char* loader;  // empty: no upload
    const char* opened;
    const char* log;
  } cases[] = {
      {"data/model/gman.ms3d", ".\\skin.jpg", "data/model\\skin.jpg", "jpeg", "data/model/skin.jpg",
       "data/model\\skin.jpg\njpeg\n"},
      {"gman.ms3d", ".\\skin.jpg", ".\\skin.jpg", "jpeg", "./skin.jpg", ".\\skin.jpg\njpeg\n"},
      {"data\\model\\gman.ms3d", ".\\a.tga", "data\\model\\a.tga", "tga", "data/model/a.tga",
       "data\\model\\a.tga\ntarga\n"},
      {"data/model/gman.ms3d", "..\\x.bmp", "..\\x.bmp", "bmp", "../x.bmp", "..\\x.bmp\nbmp\n"},
      {"data/model/gman.ms3d", "./x.bmp", "./x.bmp", "bmp", "./x.bmp", "./x.bmp\nbmp\n"},
      {"data/model/gman.ms3d", "skin.JPG", "skin.JPG", "jpeg", "skin.JPG", "skin.JPG\njpeg\n"},
      {"data/model/gman.ms3d", "a.jpg.bmp", "a.jpg.bmp", "jpeg", "a.jpg.bmp", "a.jpg.bmp\njpeg\n"},
      {"data/model/gman.ms3d", "skin.TGA", "skin.TGA", "", "", "skin.TGA\nError Loading Texture\n"},
      {"data/model/gman.ms3d", "skin.png", "skin.png", "", "", "skin.png\nError Loading Texture\n"},
      {"data/model/gman.ms3d", "", "", "", "", "No Texture Specified\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.modelPath) + " " + c.name);
    // On POSIX systems a backslash is an ordinary character, so the third model is a single oddly
    // named file in the test's folder, which the reader opens under the same name.
    writeFile(c.modelPath, triangleModel(c.name).bytes());
    // Emptying the record also restarts the names at 100, which the check on textureId relies on.
    uploads().clear();
    Model model;
    ASSERT_TRUE(model.read(c.modelPath, textures));
    EXPECT_STREQ(model.materials[0].texturePath, c.texturePath);
    EXPECT_EQ(readFile("data/debugLog.txt"), c.log);
    if (c.loader[0]) {
      ASSERT_EQ(uploads().size(), 1u);
      EXPECT_STREQ(kindOf(uploads()[0]), c.loader);
      EXPECT_EQ(uploads()[0].path, c.opened);
      EXPECT_EQ(uploads()[0].index, 0);
      EXPECT_EQ(model.materials[0].textureId, 100u);
    } else {
      EXPECT_TRUE(uploads().empty());
      EXPECT_EQ(model.materials[0].textureId, 0u);
    }
  }
}

TEST_F(ModelRead, LogHoldsOnlyTheLatestModel) {
  Ms3dModel two = triangleModel("a.bmp");
  two.materials.push_back({""});
  writeFile("data/model/two.ms3d", two.bytes());
  Model model;
  ASSERT_TRUE(model.read("data/model/two.ms3d", textures));
  EXPECT_EQ(readFile("data/debugLog.txt"), "a.bmp\nbmp\nNo Texture Specified\n");
  Ms3dModel none = triangleModel();
  none.materials.clear();
  // With the materials gone, the group must not go on naming material 0.
  none.groups[0].material = -1;
  writeFile("data/model/none.ms3d", none.bytes());
  ASSERT_TRUE(model.read("data/model/none.ms3d", textures));
  // A model without materials logs nothing, yet the log is still emptied, so no lines of the model
  // before it remain.
  EXPECT_EQ(readFile("data/debugLog.txt"), "");
}

TEST_F(ModelRead, EveryReadUploadsItsTexturesAfresh) {
  Ms3dModel m = triangleModel(".\\skin.jpg");
  m.materials.push_back({"data/model/skin.jpg"});  // the same file, named otherwise
  writeFile("data/model/m.ms3d", m.bytes());
  Model model;
  ASSERT_TRUE(model.read("data/model/m.ms3d", textures));
  ASSERT_EQ(uploads().size(), 2u);
  const std::uint32_t first = model.materials[0].textureId;
  // Both names lead to data/model/skin.jpg, but each material gets an upload and a texture name of
  // its own.
  EXPECT_NE(first, model.materials[1].textureId);
  ASSERT_TRUE(model.read("data/model/m.ms3d", textures));
  EXPECT_EQ(uploads().size(), 4u);
  // The record is not cleared between the reads, so the names run on: 100 and 101 first, then 102
  // and 103.
  EXPECT_NE(model.materials[0].textureId, first);
  EXPECT_EQ(readFile("data/debugLog.txt"),
            "data/model\\skin.jpg\njpeg\ndata/model/skin.jpg\njpeg\n");
}

TEST_F(ModelRead, UploadThatGivesNoNameLeavesTextureZero) {
  // Makes the scripted jpeg upload hand out no name. The read still succeeds and the log still
  // names the loader; textureId stays 0.
  textures.skipped.insert(TextureKind::Jpeg);
  writeFile("data/model/m.ms3d", triangleModel(".\\skin.jpg").bytes());
  Model model;
  ASSERT_TRUE(model.read("data/model/m.ms3d", textures));
  EXPECT_EQ(model.materials[0].textureId, 0u);
  EXPECT_EQ(readFile("data/debugLog.txt"), "data/model\\skin.jpg\njpeg\n");
}

TEST_F(ModelRead, EveryTruncationIsRefused) {
  Ms3dModel m = triangleModel("skin.bmp");
  // Without the trailer the file ends at the last byte the reader needs, so every shorter length
  // must be refused.
  m.trailer = false;
  const std::vector<std::uint8_t> whole = m.bytes();
  Model model;
  loadReference(model);
  // Tries each length from the empty file to one byte short. The same model goes through all of
  // them, so one check after the loop shows that none of the cuts changed it.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    writeFile("data/model/cut.ms3d",
              std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
    uploads().clear();
    EXPECT_FALSE(model.read("data/model/cut.ms3d", textures)) << size;
    // The material names a texture, so an upload made before the whole file had been read would
    // show up here.
    EXPECT_TRUE(uploads().empty());
  }
  expectReference(model);
  writeFile("data/model/cut.ms3d", whole);
  EXPECT_TRUE(model.read("data/model/cut.ms3d", textures));
}

TEST_F(ModelRead, HostileContentsAreRefused) {
  struct Case {
    const char* what;
    // Fills in the file's bytes. Bad indices and names are set in the model before bytes() is
    // called; bad counts are patched into the result, at offsets from sectionStarts, because
    // bytes() writes counts that match the lists.
    void (*spoil)(Ms3dModel&, std::vector<std::uint8_t>&);
  } cases[] = {
      {"vertex index equal to the count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
         m.triangles[0].v[1] = 3;
         b = m.bytes();
       }},
      {"vertex index 65535",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         m.triangles[0].v[2] = 65535;
         b = m.bytes();
       }},
      {"group triangle index equal to the count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         m.groups[0].triangles = {0, 1};
         b = m.bytes();
       }},
      {"texture name without terminator",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         m.materials[0].unterminated = true;
         b = m.bytes();
       }},
      {"huge vertex count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         b = m.bytes();
         // Both bytes of the count are set, which makes it 65535 with three vertices in the file.
         b[m.sectionStarts[0]] = 0xFF;
         b[m.sectionStarts[0] + 1] = 0xFF;
       }},
      {"huge triangle count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         b = m.bytes();
         // The high byte of a little-endian count whose low byte is 1: 0xFF01, or 65281 triangles.
         b[m.sectionStarts[1] + 1] = 0xFF;
       }},
      {"huge group triangle count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         b = m.bytes();
         // Steps over the 2 bytes of the group count and the 33 bytes ahead of the group's own
         // triangle count, then sets the high byte of that count: 1 becomes 65281.
         b[m.sectionStarts[2] + 2 + 33 + 1] = 0xFF;
       }},
      {"huge material count",
       [](Ms3dModel& m, std::vector<std::uint8_t>& b) {
         b = m.bytes();
         // 0x7F in the high byte gives 0x7F01, or 32513, which stays positive even when read as a
         // signed 16-bit number.
         b[m.sectionStarts[3] + 1] = 0x7F;
       }},
  };
  for (const Case& c : cases) {
    Ms3dModel m = triangleModel("skin.jpg");
    std::vector<std::uint8_t> bytes;
    c.spoil(m, bytes);
    writeFile("data/model/bad.ms3d", bytes);
    Model model;
    loadReference(model);
    uploads().clear();
    EXPECT_FALSE(model.read("data/model/bad.ms3d", textures)) << c.what;
    EXPECT_TRUE(uploads().empty()) << c.what;
    expectReference(model);
  }
}

#ifdef VARDELIX_SHARED_DIR
// Every corpus model reads with the counts its facts give, or is refused when
// the facts show an index out of range or an unterminated texture name.
TEST_F(ModelRead, Corpus) {
  const std::filesystem::path shared = VARDELIX_SHARED_DIR;
  const std::filesystem::path factsPath = shared / "corpus" / "ms3d_facts.json";
  if (!std::filesystem::exists(factsPath)) GTEST_SKIP() << "no corpus";
  const std::string facts = readFile(factsPath.string());
  // Takes the first whole number after the quoted key. An absent key gives -999: as a version it
  // marks the file as refusable, and as a count it matches no model.
  auto number = [](const std::string& text, const std::string& key) {
    std::smatch match;
    const std::regex re("\"" + key + "\": (-?[0-9]+)");
    return std::regex_search(text, match, re) ? std::stoi(match[1]) : -999;
  };
  int models = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared / "corpus" / "ms3d")) {
    if (entry.path().extension() != ".ms3d") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::size_t at = facts.find("\"file\": \"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << "no facts";
    // The search starts one past this file's own entry, to find where the next begins. The last
    // file has no next one, and its facts run to the end of the text.
    const std::size_t end = facts.find("\"file\": \"", at + 1);
    const std::string f = facts.substr(at, end == std::string::npos ? end : end - at);
    const bool refusable = number(f, "triangle_vertex_index_out_of_range") > 0 ||
                           number(f, "group_triangle_index_out_of_range") > 0 ||
                           f.find("\"texture_terminated\": false") != std::string::npos ||
                           f.find("\"magic_ok\": false") != std::string::npos ||
                           number(f, "version") < 3 ||
                           f.find("\"problems\": []") == std::string::npos;
    Model model;
    const bool read = model.read(entry.path().string().c_str(), textures);
    // Checked both ways: a bad file that is accepted fails the test just as a good one that is
    // refused does.
    EXPECT_EQ(read, !refusable);
    if (read) {
      EXPECT_EQ(model.vertexCount, number(f, "vertex_count"));
      EXPECT_EQ(model.triangleCount, number(f, "triangle_count"));
      EXPECT_EQ(model.groupCount, number(f, "group_count"));
      EXPECT_EQ(model.materialCount, number(f, "material_count"));
    }
    ++models;
  }
  // Without this, a folder holding no ms3d files would pass with nothing checked.
  EXPECT_GT(models, 0);
}
#endif

}  // namespace
