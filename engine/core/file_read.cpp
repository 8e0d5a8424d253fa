/*
 * Opens the path once, checks the type on that descriptor and then reads it in chunks to the end;
 * each failure leaves through one lambda that fills the error and empties the text.
 */
#include "engine/core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

bool ReadRegularFile(const std::filesystem::path& path, std::string& text, std::string* error) {
  text.clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    text.clear();
    return false;
  };
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(std::string("cannot be opened: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file");
  // The size is only a hint for the reservation: the loop stops when read returns 0, so a file
  // that reports 0 bytes or grows meanwhile is still read to its end.
  if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace engine
