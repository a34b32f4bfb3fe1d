#pragma once
// Shell commands run from a test, with what they print captured.
#include <cstdio>
#include <string>

namespace tovra::testing {

// Runs `command` with the shell and answers what it wrote on its standard
// output. `status`, when given, receives how it ended as pclose tells it (0
// for a command that exited 0), or -1 when no shell could be started.
inline std::string RunCapture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  const int ended = ::pclose(p);
  if (status) *status = ended;
  return out;
}

}  // namespace tovra::testing
