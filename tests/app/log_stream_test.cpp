/*
 * Pins down how LogStream handles its file, its failed state and its buffer, by comparing what it
 * reports with what is on disk. Being attached and having failed are separate: a stream can hold
 * an open file and still drop all that is written to it. Each test works in its own temporary
 * folder, removed afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "world/diagnostics.h"

namespace {

namespace fs = std::filesystem;

class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vardelix-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The string is returned by value, so a c_str() taken from it lasts only to the end of the
  // calling statement.
  std::string path(const char* name) const { return (folder_ / name).string(); }
  std::string read(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(LogStreamTest, WritesTextsAndIntegersWithNothingBetween) {
  LogStream log;
  log.open(path("a.txt").c_str());
  // The minus sign is the only thing between the numbers, so 12 and -7 come out as "12-7".
  log << "count " << 12 << -7 << "\n";
  log.close();
  EXPECT_EQ(read("a.txt"), "count 12-7\n");
  EXPECT_FALSE(log.failed());
}

TEST_F(LogStreamTest, OpenWhileAttachedFailsAndKeepsTheFile) {
  LogStream log;
  log.open(path("first.txt").c_str());
  log << "kept";
  // The refused open sets the failed state but leaves first.txt attached, so the later text is
  // dropped and only "kept" reaches the file.
  log.open(path("second.txt").c_str());
  EXPECT_TRUE(log.attached());
  EXPECT_TRUE(log.failed());
  EXPECT_FALSE(fs::exists(path("second.txt")));
  log << "dropped while failed";
  log.close();
  EXPECT_FALSE(log.attached());
  EXPECT_FALSE(log.failed()) << "close clears the failed state";
  EXPECT_EQ(read("first.txt"), "kept");

  // The placement pattern: the reopen after the close succeeds and truncates.
  std::ofstream(path("second.txt")) << "old contents";
  log.open(path("second.txt").c_str());
  log << "fresh";
  log.close();
  EXPECT_EQ(read("second.txt"), "fresh");
}

// Closing with no file attached sets the failed state, and a successful open does not clear it.
// The file is therefore created but stays empty until a close of the attached file resets the
// state.
TEST_F(LogStreamTest, CloseWhileDetachedOnlyFailsAndOpenKeepsThatState) {
  LogStream log;
  log << "dropped while detached";
  log.close();
  EXPECT_TRUE(log.failed());
  EXPECT_FALSE(log.attached());

  log.open(path("b.txt").c_str());
  EXPECT_TRUE(log.attached());
  EXPECT_TRUE(log.failed());
  log << "dropped while failed";
  log.close();
  EXPECT_FALSE(log.failed());
  EXPECT_EQ(read("b.txt"), "");
}

TEST_F(LogStreamTest, FileIsCreatedWithMode644) {
  // With a usual mask such as 022, a file asked for with 0666 would also end up as 0644. A mask of
  // 0 shows the mode really requested. The old mask is put back straight after the open, as it
  // holds for the whole process.
  mode_t previous = umask(0);
  LogStream log;
  log.open(path("mode.txt").c_str());
  umask(previous);
  log.close();
  struct stat info;
  ASSERT_EQ(stat(path("mode.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LogStreamTest, UncreatableFileLeavesTheStreamDetached) {
  LogStream log;
  // The folder named missing is never made, so the file cannot be created. The stream must still
  // accept the next open.
  log.open(path("missing/folder.txt").c_str());
  EXPECT_FALSE(log.attached());
  log.open(path("c.txt").c_str());
  EXPECT_TRUE(log.attached());
}

TEST_F(LogStreamTest, OutputReachesTheDiskInBlocksOf512) {
  LogStream log;
  log.open(path("big.txt").c_str());
  log << std::string(511, 'x').c_str();
  EXPECT_EQ(fs::file_size(path("big.txt")), 0u);
  log << "y";
  EXPECT_EQ(fs::file_size(path("big.txt")), 512u) << "a full buffer goes out at once";
  // 1100 is two blocks of 512 and 76 over. The size grows from 512 to 1536, and close writes the
  // last 76 to make 1612.
  log << std::string(1100, 'z').c_str();
  EXPECT_EQ(fs::file_size(path("big.txt")), 1536u);
  log.close();
  EXPECT_EQ(fs::file_size(path("big.txt")), 1612u);
  std::string all = read("big.txt");
  // Positions 510 to 512 straddle the first block's end: the last x, the y that filled the buffer
  // and the first z.
  EXPECT_EQ(all.substr(510, 3), "xyz");
}

TEST_F(LogStreamTest, DestroyingTheStreamFlushesAnAttachedFile) {
  {
    LogStream log;
    log.open(path("exit.txt").c_str());
    log << "at exit";
    // Still 0, so the text is only in the buffer and it must be the destructor that writes it.
    EXPECT_EQ(fs::file_size(path("exit.txt")), 0u);
  }
  EXPECT_EQ(read("exit.txt"), "at exit");
}

}  // namespace
