/*
 * Drives the simulator through a shell as a user would and judges it by exit status, both output
 * streams and the files it saves. Each test gets its own scratch folder, which is also the
 * simulator's working folder. run() quotes the arguments, sends both streams to files there and
 * reads them back into a SimRun, and report() turns the output text into named fields. The tests
 * expect status 1 when a file or model cannot be used or saved, and 2 when the command line itself
 * is wrong.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/ms3d_bytes.h"
#include "world/lattice.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

// The outcome of one run. A status of -1 means the shell did not exit normally, so it can match
// none of the codes the tests expect.
struct SimRun {
  int status = -1;
  std::string out, err;
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
}

// Binary mode keeps snapshots byte for byte. A file that cannot be opened reads as an empty
// string, so the tests assert the run's status before comparing saved files.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "name: value" lines of the simulator's report.
std::map<std::string, std::string> report(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first ": " splits a line, so a value may contain another. Lines without one are
    // skipped, and a repeated name keeps its last value.
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

class SimTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vardelix-sim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "data");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the simulator inside the scratch folder, where the model scene's
  // placement log lands.
  SimRun run(const std::vector<std::string>& args) {
    std::string cmd = "cd ";
    cmd += quote(dir_.string());
    // If the cd fails, the simulator is not started and the shell's own non-zero status comes
    // back.
    cmd += " && ";
    cmd += quote(VARDELIX_SIM);
    for (const std::string& a : args) {
      cmd += ' ';
      cmd += quote(a);
    }
    cmd += " >";
    cmd += quote((dir_ / "out").string());
    cmd += " 2>";
    cmd += quote((dir_ / "err").string());
    int raw = std::system(cmd.c_str());
    SimRun r;
    // std::system returns a wait status, not the exit code, so the code has to be unpacked before
    // it can be compared with 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Every run overwrites the same two files, so their text is copied now and an earlier SimRun
    // stays usable after later runs.
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }

  // The result is absolute, so it names the same file for the test process and for the simulator
  // after its cd.
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SimTool, HelpExplainsTheInterface) {
  SimRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: vardelix-sim (--load FILE | --scene NAME) --steps N [--save FILE]"),
            std::string::npos);
  for (const char* word : {"lattice", "ball", "model", "--model FILE"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(SimTool, LatticeRunReportsTheCountsOfTheSameRunInProcess) {
  SimRun r = run({"--scene", "lattice", "--steps", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto f = report(r.out);

  auto owned = std::make_unique<World>();
  World& world = *owned;
  buildLattice(world);
  for (int n = 0; n < 5; ++n) world.step();
  // Breaking clears a spring's active flag but leaves springCount alone, so the broken ones are
  // the total less the active ones.
  int active = 0;
  for (int j = 0; j < world.springCount; ++j) active += world.springs[j].active ? 1 : 0;

  EXPECT_EQ(f["scene"], "lattice");
  EXPECT_EQ(f["steps"], "5");
  EXPECT_EQ(f["particles"], std::to_string(world.particleCount));
  // The literal fixes the size of the scene itself; the comparison above would still pass if both
  // runs built a different lattice.
  EXPECT_EQ(f["particles"], "4913");
  EXPECT_EQ(f["active springs"], std::to_string(active));
  EXPECT_EQ(f["broken springs"], std::to_string(world.springCount - active));
  EXPECT_EQ(f["visible triangles"], "0");
  // Checked first because operator[] would insert an empty string for an absent name, and
  // std::stod throws on that.
  ASSERT_TRUE(f.count("steps per second"));
  EXPECT_GT(std::stod(f["steps per second"]), 0.0);
}

TEST_F(SimTool, EveryThreadCountSavesTheSameWorld) {
  // The single-threaded snapshot is the reference. Comparing bytes means the thread count may not
  // change even the rounding of a saved value.
  SimRun one =
      run({"--scene", "lattice", "--steps", "30", "--threads", "1", "--save", path("1.phy")});
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"3", "8"}) {
    SimRun many =
        run({"--scene", "lattice", "--steps", "30", "--threads", threads, "--save", path("n.phy")});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(slurp(path("n.phy")), slurp(path("1.phy"))) << threads << " threads";
  }
}

TEST_F(SimTool, SavedWorldLoadsBackWithTheSameCounts) {
  SimRun first = run({"--scene", "model", "--steps", "40", "--save", path("a.phy")});
  ASSERT_EQ(first.status, 0) << first.err;
  auto a = report(first.out);
  EXPECT_GT(std::stoi(a["particles"]), 8);
  EXPECT_GT(std::stoi(a["visible triangles"]), 12);  // the box's faces were cut small

  // Zero steps make this a pure load and save, so any change in the counts comes from the snapshot
  // code and not from the physics.
  SimRun second = run({"--load", path("a.phy"), "--steps", "0", "--save", path("b.phy")});
  ASSERT_EQ(second.status, 0) << second.err;
  auto b = report(second.out);
  for (const char* key : {"particles", "active springs", "broken springs", "visible triangles"})
    EXPECT_EQ(a[key], b[key]) << key;
  EXPECT_EQ(b["steps per second"], "-");

  // Once refiled in pool order, saving is stable byte for byte.
  SimRun third = run({"--load", path("b.phy"), "--steps", "0", "--save", path("c.phy")});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(slurp(path("b.phy")), slurp(path("c.phy")));
  // The first reload may put entries in another order, so a and b are compared by length only.
  EXPECT_EQ(slurp(path("a.phy")).size(), slurp(path("b.phy")).size());

  SimRun ball = run({"--scene", "ball", "--steps", "3"});
  ASSERT_EQ(ball.status, 0) << ball.err;
  EXPECT_GT(std::stoi(report(ball.out)["particles"]), 0);
}

TEST_F(SimTool, BadFilesExitNonZeroWithAMessage) {
  { std::ofstream(path("junk.phy"), std::ios::binary) << "not a snapshot"; }
  SimRun junk = run({"--load", path("junk.phy"), "--steps", "1"});
  EXPECT_EQ(junk.status, 1);
  // One failure gives two messages: why the snapshot was refused, here because the text runs out
  // too early, and that the file as a whole is not valid.
  EXPECT_NE(junk.err.find("snapshot refused: the file ends"), std::string::npos) << junk.err;
  EXPECT_NE(junk.err.find("is not a valid snapshot"), std::string::npos) << junk.err;

  SimRun missing = run({"--load", path("absent.phy"), "--steps", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  SimRun model = run({"--scene", "model", "--model", path("junk.phy"), "--steps", "1"});
  EXPECT_EQ(model.status, 1);
  EXPECT_NE(model.err.find("not a readable MilkShape 3D model"), std::string::npos) << model.err;

  // A model that reads but would overflow the world is refused with the reason.
  Ms3dModel huge;
  // One triangle with legs of a million units. It is well formed as a file, but covering it takes
  // more particles than the pool holds.
  huge.vertices = {{0, 0, 0}, {1e6f, 0, 0}, {0, 1e6f, 0}};
  huge.triangles = {{{0, 1, 2}}};
  huge.groups = {{{0}, -1}};
  {
    const std::vector<std::uint8_t> bytes = huge.bytes();
    std::ofstream(path("huge.ms3d"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  SimRun unplaced = run({"--scene", "model", "--model", path("huge.ms3d"), "--steps", "1"});
  EXPECT_EQ(unplaced.status, 1);
  EXPECT_NE(
      unplaced.err.find("the model cannot be placed: the particle pool of 5000 would overflow"),
      std::string::npos)
      << unplaced.err;

  // An unwritable save target fails after the run and says so.
  SimRun save = run({"--scene", "ball", "--steps", "0", "--save", path("no/such/dir.phy")});
  EXPECT_EQ(save.status, 1);
  EXPECT_NE(save.err.find("could not save"), std::string::npos) << save.err;
}

TEST_F(SimTool, BadArgumentsExitNonZeroWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // x.phy and m.ms3d are never created, so these complaints have to come from the arguments alone.
  // The twenty-digit step count does not fit in 64 bits. Thread counts 0 and 9 lie just outside
  // the 1 to 8 used by the thread test.
  const Case cases[] = {
      {{}, "give exactly one of --load and --scene"},
      {{"--steps", "5"}, "give exactly one of --load and --scene"},
      {{"--load", "x.phy", "--scene", "ball", "--steps", "1"},
       "give exactly one of --load and --scene"},
      {{"--scene", "ball"}, "--steps N is required"},
      {{"--scene", "nope", "--steps", "1"}, "unknown scene 'nope'"},
      {{"--scene", "ball", "--steps", "-1"}, "--steps needs a whole number"},
      {{"--scene", "ball", "--steps", "12x"}, "--steps needs a whole number"},
      {{"--scene", "ball", "--steps", "99999999999999999999"}, "--steps needs a whole number"},
      {{"--scene", "ball", "--steps", "1", "--steps", "2"}, "--steps given twice"},
      {{"--scene", "ball", "--steps", "1", "--threads", "0"}, "--threads needs a whole number"},
      {{"--scene", "ball", "--steps", "1", "--threads", "9"}, "--threads needs a whole number"},
      {{"--scene"}, "--scene needs a value"},
      {{"--frobnicate"}, "unknown argument '--frobnicate'"},
      {{"--scene", "ball", "--model", "m.ms3d", "--steps", "1"},
       "--model only goes with --scene model"},
  };
  for (const Case& c : cases) {
    SimRun r = run(c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
    // A refused command line leaves standard output empty, so a reader of the report never sees
    // half of one.
    EXPECT_EQ(r.out, "") << label;
  }
}

}  // namespace
