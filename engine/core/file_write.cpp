#include "engine/core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

namespace {

// Writes all `size` bytes to fd, going on after short and interrupted writes; 0 on success, else
// the errno of the failed write (EIO for a write that took nothing).
int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

bool WriteWholeFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error) {
  auto fail = [&](const char* step, int err) {
    if (error) *error = "cannot write " + path.string() + " (" + step + "): " + std::strerror(err);
    return false;
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open", errno);
  struct stat st {};
  // Only a regular file is ours to remove; a device such as /dev/full is left alone.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto abandon = [&](const char* step, int err) {
    ::close(fd);
    if (regular) ::unlink(path.c_str());
    return fail(step, err);
  };
  if (int err = WriteAll(fd, data, size)) return abandon("write", err);
  // Some file systems report a full disk only when the data reaches it.
  if (regular && ::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    if (regular) ::unlink(path.c_str());
    return fail("close", err);
  }
  return true;
}

bool AppendToFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error) {
  auto fail = [&](const char* step, int err) {
    if (error) *error = "cannot append to " + path.string() + " (" + step + "): " + std::strerror(err);
    return false;
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open", errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t before = regular ? st.st_size : 0;
  auto abandon = [&](const char* step, int err) {
    if (regular && ::ftruncate(fd, before) != 0) {
      // Nothing more can be done: the error below still reports the failure.
    }
    ::close(fd);
    return fail(step, err);
  };
  if (int err = WriteAll(fd, data, size)) return abandon("write", err);
  if (regular && ::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) return fail("close", errno);
  return true;
}

}  // namespace engine
