/*
 * Reads the key through one descriptor: open, check type, mode and size, then read to the end and
 * trim. Each failure sets the error and returns false with the key left empty, because the key is
 * assigned only at the very end.
 */
#include "sdk/gm/secret_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KelvoGM {

namespace {
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
}  // namespace

bool ReadSecretKeyFile(const std::filesystem::path& file, std::string& key, std::string& error) {
  key.clear();
  const std::string name = file.string();
  // The mode is checked on the opened file itself, so it cannot be swapped between check and read.
  Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    error = "secret key file " + name + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // O_NONBLOCK lets the open return at once on a FIFO without a writer, so it is refused here
  // instead of hanging.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "secret key file " + name + " is not a regular file";
    return false;
  }
  // 077 covers all group and other bits: 0640 leaves 040 and is refused, while 0600 and 0400 leave
  // 0.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = "secret key file " + name + " has mode " + mode + "; it must be readable by its owner only (chmod 600)";
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxKeyFileBytes) {
    error = "secret key file " + name + " is larger than 4 KiB";
    return false;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "secret key file " + name + " cannot be read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked again because the file can grow after fstat.
    if (text.size() > kMaxKeyFileBytes) {
      error = "secret key file " + name + " is larger than 4 KiB";
      return false;
    }
  }
  // Only the end is trimmed; leading and inner blanks remain part of the key.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  if (text.empty()) {
    error = "secret key file " + name + " is empty";
    return false;
  }
  key = std::move(text);
  return true;
}

}  // namespace KelvoGM
