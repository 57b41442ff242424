#pragma once

// Runs the built program as its users do, without a display, and collects
// what it printed and its exit status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ostvale::app::testing {

struct ProgramOutcome {
  int status = -1;                  // the exit status; -1 when it did not exit normally
  std::vector<std::string> lines;   // standard output
  std::vector<std::string> errors;  // standard error
};

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline ProgramOutcome runProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    // No display, no chosen platform and no desktop session: the program
    // has to do without.
    if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
        variable.starts_with("QT_QPA_PLATFORM=") || variable.starts_with("XDG_RUNTIME_DIR="))
      continue;
    environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{OSTVALE_PROGRAM};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  ProgramOutcome outcome;
  // Standard error goes to a file, read once the program has ended, so that
  // neither stream can fill up while the other is read.
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Close> errors(std::tmpfile());
  int fds[2];
  if (!errors || pipe2(fds, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors.get()), STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, size_t(n));
  close(fds[0]);
  if (spawned != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  outcome.lines = linesOf(output);
  std::string errorText;
  std::rewind(errors.get());
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors.get())) > 0;)
    errorText.append(buffer, n);
  outcome.errors = linesOf(errorText);
  return outcome;
}

}  // namespace ostvale::app::testing
