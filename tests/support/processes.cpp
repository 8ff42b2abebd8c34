/*
 * Runs child programs by handing string lists to posix_spawnp, or a command line to the shell
 * through popen.
 */
#include "support/processes.h"

#include <spawn.h>

#include <cstdio>

namespace sorumedo::testing {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn call; the null added after them ends
  // the list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
    // pclose also waits for the shell, so no zombie is left; its exit status is dropped.
    pclose(pipe);
  }
  return out;
}

}  // namespace sorumedo::testing
