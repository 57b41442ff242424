// The build writes the upload key into build/generated/upload. This test
// configures a small project that makes the same generated source from a key
// file and looks into that folder while the source is being written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/temp_tree.h"

extern char** environ;

namespace ostvale::upload {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The permission bits in octal, "700"; empty when there is no such file.
std::string modeOf(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  std::ostringstream octal;
  octal << std::oct << (status.st_mode & 07777);
  return octal.str();
}

// A configure run of cmake, killed and reaped if the test ends before it.
class Configure {
 public:
  // Runs cmake under umask 0, so that whatever it writes without a mode of
  // its own is open to everyone; its output goes to `log`.
  Configure(const std::string& source, const std::string& binary, const std::string& keyFile,
            const std::string& log) {
    std::vector<std::string> all{"/bin/sh",
                                 "-c",
                                 "umask 0 && exec \"$0\" \"$@\"",
                                 OSTVALE_CMAKE_COMMAND,
                                 "-G",
                                 OSTVALE_CMAKE_GENERATOR,
                                 "-S",
                                 source,
                                 "-B",
                                 binary,
                                 "-DOSTVALE_UPLOAD_KEY_FILE=" + keyFile};
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Configure(const Configure&) = delete;
  Configure& operator=(const Configure&) = delete;
  ~Configure() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  // True while cmake runs; records its exit status once it has ended.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    pid_ = -1;
    exitStatus_ = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  int exitStatus() const { return exitStatus_; }

 private:
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

struct FolderSeen {
  std::string folderMode;
  std::vector<std::string> files;
};

// Configures the project once. Its template is a pipe: cmake creates the
// generated source's temporary file and then waits for the template, so
// the folder is looked at with a file in it before any text is written;
// then the template is fed through the pipe and cmake finishes.
FolderSeen configureAndLook(const testing::TempTree& tree, const std::string& templateText) {
  const fs::path folder = tree.path("bin/generated/upload");
  FolderSeen seen;
  Configure cmake(tree.path("src"), tree.path("bin"), tree.path("key"), tree.path("log"));
  EXPECT_TRUE(cmake.started());
  int templatePipe = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (cmake.running() && std::chrono::steady_clock::now() < deadline) {
    // Opens only once cmake has opened the template for reading.
    templatePipe =
        open(tree.path("src/upload/build_settings.cpp.in").c_str(), O_WRONLY | O_NONBLOCK);
    if (templatePipe >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(templatePipe, 0) << "cmake did not read the template:\n" << readText(tree.path("log"));
  if (templatePipe < 0) return seen;

  seen.folderMode = modeOf(folder);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    seen.files.push_back(entry.path().filename().string());

  fcntl(templatePipe, F_SETFL, 0);
  EXPECT_EQ(write(templatePipe, templateText.data(), templateText.size()),
            static_cast<ssize_t>(templateText.size()));
  close(templatePipe);
  while (cmake.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(cmake.exitStatus(), 0) << readText(tree.path("log"));
  return seen;
}

// Nobody else ever reaches the key: the folder is the owner's alone from
// before the first file is made in it, in a new build tree and in an older
// one whose folder was left open, and the generated source is the owner's
// alone too.
TEST(UploadKeyFolder, IsTheOwnersAloneBeforeTheKeyIsWrittenIntoIt) {
  testing::TempTree tree;
  ASSERT_FALSE(tree.root().empty());
  tree.write("key", "first-test-key\n");
  fs::permissions(tree.path("key"), fs::perms::owner_read | fs::perms::owner_write);
  tree.write("src/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(key_folder LANGUAGES NONE)\n"
             "include(" OSTVALE_SOURCE_DIR
             "/cmake/UploadSettings.cmake)\n"
             "add_custom_target(settings)\n"
             "ostvale_upload_settings(settings)\n");
  fs::create_directories(tree.path("src/upload"));
  ASSERT_EQ(mkfifo(tree.path("src/upload/build_settings.cpp.in").c_str(), 0600), 0);
  const std::string templateText = readText(OSTVALE_SOURCE_DIR "/upload/build_settings.cpp.in");
  ASSERT_FALSE(templateText.empty());

  const fs::path folder = tree.path("bin/generated/upload");
  for (const char* state : {"new build tree", "older build tree"}) {
    SCOPED_TRACE(state);
    FolderSeen seen = configureAndLook(tree, templateText);
    EXPECT_FALSE(seen.files.empty()) << "no file in the folder while cmake wrote it";
    EXPECT_EQ(seen.folderMode, "700") << "while holding " << ::testing::PrintToString(seen.files);
    EXPECT_EQ(modeOf(folder), "700");
    EXPECT_EQ(modeOf(folder / "build_settings.cpp"), "600");

    // The next round: a tree made before the folder was closed, and a new
    // key, so that the source is written anew.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    tree.write("key", "second-test-key\n");
  }
}

}  // namespace
}  // namespace ostvale::upload
