#include "app/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Whatever cannot even be looked at counts as there: it is never replaced.
bool present(const fs::path& p) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(p, ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
  return ec || fs::exists(status);
}

const char* homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : nullptr;
}

// Puts a finished copy at `target` unless something is there by now. A hard
// link never replaces an existing name; where the file system has no links,
// a rename after a last look does.
bool placeWithoutReplacing(const fs::path& part, const fs::path& target, std::error_code& ec) {
  if (::link(part.c_str(), target.c_str()) == 0) {
    ::unlink(part.c_str());
    return true;
  }
  const int linkError = errno;
  if (linkError == EEXIST || present(target)) {
    ::unlink(part.c_str());
    return true;  // someone else's copy, or the user's own file: both win
  }
  if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP) {
    ::unlink(part.c_str());
    ec.assign(linkError, std::generic_category());
    return false;
  }
  fs::rename(part, target, ec);
  std::error_code ignored;
  if (ec) fs::remove(part, ignored);
  return !ec;
}

void copyOne(const fs::path& source, const fs::path& target, std::string& problems) {
  // Even a dangling link of the user's counts as theirs.
  if (present(target)) return;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // Copied beside the target first, so an interrupted copy never leaves a
  // half file that later starts would take for the user's own.
  const fs::path part = target.string() + ".part-" + std::to_string(::getpid());
  if (!ec) fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    placeWithoutReplacing(part, target, ec);
  } else {
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  if (ec)
    problems +=
        "could not copy " + source.string() + " to " + target.string() + ": " + ec.message() + "\n";
}

}  // namespace

std::string shippedDataFolder(const std::string& executable) {
  const fs::path folder =
      fs::path(executable).parent_path().parent_path() / "share" / "vardelix" / "data";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  const fs::path exact = fs::weakly_canonical(folder, ec);
  return ec ? folder.string() : exact.string();
}

std::string userDataFolder(const char* xdgDataHome, const char* home) {
  if (xdgDataHome && xdgDataHome[0] == '/') return (fs::path(xdgDataHome) / "vardelix").string();
  if (home && *home) return (fs::path(home) / ".local" / "share" / "vardelix").string();
  return {};
}

void copyMissingFiles(const std::string& from, const std::string& to, std::string& problems) {
  std::error_code ec;
  fs::recursive_directory_iterator it(from, ec), end;
  if (ec) {
    problems += "could not read " + from + ": " + ec.message() + "\n";
    return;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      problems += "could not read " + from + ": " + ec.message() + "\n";
      return;
    }
    if (!it->is_regular_file(ec)) continue;
    copyOne(it->path(), fs::path(to) / it->path().lexically_relative(from), problems);
  }
}

std::string chooseDataFolder(const ProgramOptions& options, bool currentHoldsData,
                             const std::string& userFolder) {
  if (!options.dataDir.empty()) return options.dataDir;
  if (currentHoldsData) return {};
  return userFolder;
}

bool enterDataFolder(const ProgramOptions& options, std::string& error) {
  std::error_code ec;
  const bool currentHoldsData = fs::is_directory("data", ec);
  const std::string folder = chooseDataFolder(
      options, currentHoldsData, userDataFolder(std::getenv("XDG_DATA_HOME"), homeFolder()));
  if (options.dataDir.empty() && currentHoldsData) return true;  // as it always was
  if (folder.empty()) {
    error =
        "There is no data/ here, and neither XDG_DATA_HOME nor HOME says where your "
        "own folder is: start vardelix --data-dir DIR.";
    return false;
  }
  const fs::path data = fs::path(folder) / "data";
  fs::create_directories(data, ec);
  if (ec) {
    error = "Cannot make the data folder " + data.string() + ": " + ec.message() + ".";
    return false;
  }
  const std::string shipped = shippedDataFolder(fs::read_symlink("/proc/self/exe", ec).string());
  if (!shipped.empty() && !fs::equivalent(shipped, data, ec)) {
    std::string problems;
    copyMissingFiles(shipped, data.string(), problems);
    // Not fatal: a file that is really needed names itself when it is opened.
    std::istringstream lines(problems);
    for (std::string line; std::getline(lines, line);)
      std::fprintf(stderr, "vardelix: %s\n", line.c_str());
  }
  if (::chdir(folder.c_str()) != 0) {
    error = "Cannot work in " + folder + ": " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}
