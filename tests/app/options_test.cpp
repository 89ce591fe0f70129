/*
 * Checks how the command line is turned into options, an outcome and printed text. Each test
 * passes plain words to parse, which builds an argument list like the one main receives and
 * catches both output streams in temporary files. The outcome tells whether to run, end with
 * success or end with a usage error, and the tests check that text goes to the stream that suits
 * it.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Parsed {
  ParseOutcome outcome;
  ProgramOptions options;
  std::string out, err;
};

// Reads from the start whatever was written, then closes the file, so each file can be drained
// only once. A file from tmpfile disappears when it is closed.
std::string drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // The character is kept as an int so that a byte of 255 is not mistaken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The words are taken by value because the argument list points into these very strings.
Parsed parse(std::vector<std::string> words) {
  // The program name goes in before any pointer is taken: inserting later could move the strings
  // and leave the pointers dangling.
  words.insert(words.begin(), "vardelix");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // As in main, a null pointer ends the list and is not part of the count passed below.
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Parsed p;
  p.outcome = parseProgramOptions(static_cast<int>(words.size()), argv.data(), p.options, out, err);
  p.out = drain(out);
  p.err = drain(err);
  return p;
}

TEST(ProgramOptionsTest, NoOptionsKeepEveryDefault) {
  Parsed p = parse({});
  EXPECT_EQ(p.outcome, ParseOutcome::Run);
  EXPECT_FALSE(p.options.windowed);
  EXPECT_FALSE(p.options.fresh);
  EXPECT_EQ(p.options.dataDir, "");
  // 0 cannot be given on the command line, where 1 to 8 are accepted, so it stands for no choice.
  EXPECT_EQ(p.options.threads, 0);
  EXPECT_TRUE(p.options.overlay);
  EXPECT_EQ(p.options.modelFile, "");
  EXPECT_EQ(p.out + p.err, "");
}

TEST(ProgramOptionsTest, OptionsSetTheirFieldsInAnyOrderAndForm) {
  // Both lists must give the same result: one has values as separate words, the other joins them
  // with an equals sign and changes the order. The file comes last in both.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--windowed", "--fresh", "--no-overlay", "--data-dir", "/tmp/w", "--threads", "3",
            "m.obj"},
           {"--threads=3", "--data-dir=/tmp/w", "--no-overlay", "--fresh", "--windowed", "m.obj"},
       }) {
    Parsed p = parse(words);
    EXPECT_EQ(p.outcome, ParseOutcome::Run) << p.err;
    EXPECT_TRUE(p.options.windowed);
    EXPECT_TRUE(p.options.fresh);
    EXPECT_FALSE(p.options.overlay);
    EXPECT_EQ(p.options.dataDir, "/tmp/w");
    EXPECT_EQ(p.options.threads, 3);
    EXPECT_EQ(p.options.modelFile, "m.obj");
  }
}

// Only a value that is neither empty nor "0" turns the overlay off; it need not be a number.
TEST(ProgramOptionsTest, TheEnvironmentTurnsTheOverlayOffUnlessEmptyOrZero) {
  EXPECT_TRUE(overlayAllowedByEnvironment(nullptr));
  EXPECT_TRUE(overlayAllowedByEnvironment(""));
  EXPECT_TRUE(overlayAllowedByEnvironment("0"));
  EXPECT_FALSE(overlayAllowedByEnvironment("1"));
  EXPECT_FALSE(overlayAllowedByEnvironment("yes"));
}

TEST(ProgramOptionsTest, HelpAndVersionPrintAndEndWithSuccess) {
  // An option before --help does not keep the help from being printed.
  Parsed help = parse({"--windowed", "--help"});
  EXPECT_EQ(help.outcome, ParseOutcome::ExitSuccess);
  for (const char* part : {"usage: vardelix", "--windowed", "--fresh", "--no-overlay",
                           "--data-dir DIR", "[FILE]", "Controls:", "F12", "Escape", "Tab", "Home",
                           "Files:", "~/.local/share/vardelix", "data/saved.phy"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.err, "");

  Parsed version = parse({"--version"});
  EXPECT_EQ(version.outcome, ParseOutcome::ExitSuccess);
  EXPECT_EQ(version.out, std::string("vardelix ") + VARDELIX_VERSION + "\n");
}

TEST(ProgramOptionsTest, WhatIsNotUnderstoodIsAUsageErrorNamingIt) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // An empty folder name is a different error from a missing one. In "-qv" just the first unknown
  // letter is named. 0 and 9 lie right outside the thread range. Once a file has been given, even
  // a valid option such as --fresh is an unexpected argument.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--windowed", "-qv"}, "unknown option '-q'"},
      {{"--help=please"}, "unknown option '--help=please'"},
      {{"--data-dir"}, "a value is missing after '--data-dir'"},
      {{"--data-dir", ""}, "--data-dir needs a folder"},
      {{"--threads", "0"}, "--threads needs a whole number from 1 to 8, not '0'"},
      {{"--threads", "9"}, "--threads needs a whole number from 1 to 8, not '9'"},
      {{"--threads", "two"}, "--threads needs a whole number from 1 to 8, not 'two'"},
      {{"--fresh", "one.obj", "two.obj"}, "unexpected argument 'two.obj'"},
      {{"one.obj", "--fresh"}, "unexpected argument '--fresh'"},
      {{""}, "FILE needs a name"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.words);
    EXPECT_EQ(p.outcome, ParseOutcome::ExitUsage) << c.words[0];
    EXPECT_NE(p.err.find(std::string("vardelix: ") + c.message), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("Try 'vardelix --help'."), std::string::npos) << p.err;
    // Errors go to the error stream alone, so output sent on to another program stays empty.
    EXPECT_EQ(p.out, "");
  }
}

}  // namespace
