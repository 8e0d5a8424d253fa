#pragma once
// Resident memory of a process, for tests that bound what a piece of work may hold.

#include <fstream>
#include <string>

namespace engine::testing {

// Resident memory of a running process from /proc/PID/status, in kilobytes: `field` is "VmRSS"
// (now) or "VmHWM" (the high-water mark); -1 when it cannot be read.
inline long ProcessMemoryKb(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == field + ":") {
      status >> kb;
      return kb;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

}  // namespace engine::testing
