// The three commands as a user types them: text and exit status, no display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The result of one finished command. run() fills it and removes the files behind it, so nothing
// here points back to disk.
struct Outcome {
  // Real exit statuses run from 0 to 255, so -1 can only mean that the command did not exit
  // normally.
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives "", the same as an empty one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Arguments here are plain words: no quoting needed.
Outcome run(const std::string& binary, const std::string& args) {
  // mkdtemp writes the folder's name over the six X's, so this has to be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/vardelix-cli-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // The shell splits args at the spaces, so "one two" arrives as two arguments. Reading from
  // /dev/null keeps a command from waiting for the terminal.
  const std::string command =
      "'" + binary + "' " + args + " >" + dir + "/out 2>" + dir + "/err </dev/null";
  // This is a wait status and not yet the exit code; a command ended by a signal has no exit code
  // at all.
  const int raw = std::system(command.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Both files must be read before the folder is removed below.
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

TEST(CommandLineTest, HelpVersionAndBadOptionsOfEachCommand) {
  struct Case {
    const char* binary;
    const char* args;
    int status;
    const char* out;  // expected in stdout; "" for none at all
    const char* err;  // expected in stderr; "" for none at all
  };
  // Usage errors are expected to end with 2 and to leave stdout empty, whichever program is run.
  const Case cases[] = {
      {VARDELIX, "--help", 0,
       "usage: vardelix [--windowed] [--fresh] [--no-overlay] [--data-dir DIR] [--threads N]\n"
       "                [FILE]\n",
       ""},
      {VARDELIX, "--version", 0, "vardelix " VARDELIX_VERSION "\n", ""},
      {VARDELIX, "--frobnicate", 2, "", "vardelix: unknown option '--frobnicate'\n"},
      {VARDELIX, "--windowed one.obj extra", 2, "", "vardelix: unexpected argument 'extra'\n"},
      {VARDELIX_SIM, "--version", 0, "vardelix-sim " VARDELIX_VERSION "\n", ""},
      {VARDELIX_ASSETS, "--help", 0, "usage: vardelix-assets [--icon FILE] [DIR]", ""},
      {VARDELIX_ASSETS, "--version", 0, "vardelix-assets " VARDELIX_VERSION "\n", ""},
      {VARDELIX_ASSETS, "", 2, "", "give the folder to write data/ into"},
      {VARDELIX_ASSETS, "--bogus", 2, "", "unknown option --bogus"},
      {VARDELIX_ASSETS, "one two", 2, "", "give one folder, not also two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " " + c.args);
    Outcome r = run(c.binary, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Text is looked for anywhere in the output, so a row may give just the telling part of a long
    // help. An empty string asks for complete silence instead.
    if (*c.out)
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out, "");
    if (*c.err)
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLineTest, HelpTellsTheControlsAndWhereFilesGo) {
  Outcome r = run(VARDELIX, "--help");
  for (const char* part : {"--windowed", "--fresh", "--data-dir DIR", "F12", "Escape", "W A S D",
                           "every later start begins from it", "$XDG_DATA_HOME/vardelix",
                           "~/.local/share/vardelix", "data/debug.txt"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
