/*
 * Reads the admin token from its file, first making the file with a random token when there is
 * none. The maker does not hand the token back: LoadOrMakeAdminToken reads it through
 * ReadSecretKeyFile, so new and old files go the same way. The other two functions need no state:
 * one derives the file's default place from the database name, the other compares two texts.
 */
#include "tools/gm-server/admin_token.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sdk/gm/secret_key_file.h"

namespace gmserver {

namespace {

// Writes a new token into a file that did not exist; false when it existed (EEXIST) or on a failure.
bool MakeTokenFile(const std::filesystem::path& file, std::string& error) {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    error = "no random bytes for a new admin token";
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  text += '\n';
  // O_EXCL: a file made meanwhile by another server is read, never overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // On EEXIST the error stays empty, which tells LoadOrMakeAdminToken to go on and read the
    // other server's file.
    if (errno != EEXIST) error = "admin token file " + file.string() + " cannot be made: " + std::strerror(errno);
    return false;
  }
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = ::close(fd) == 0 && written;
  if (!written) {
    error = "admin token file " + file.string() + " cannot be written";
    std::filesystem::remove(file);
  }
  return written;
}

}  // namespace

bool LoadOrMakeAdminToken(const std::filesystem::path& file, std::string& token, std::string& error) {
  token.clear();
  error.clear();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)) && !MakeTokenFile(file, error) &&
      !error.empty())
    return false;
  if (!KelvoGM::ReadSecretKeyFile(file, token, error)) {
    error = "admin token: " + error;
    return false;
  }
  return true;
}

std::filesystem::path DefaultAdminTokenFile(const std::string& db) {
  const char* kName = "gm-admin.token";
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return kName;
  // "sqlite:data/gm.sqlite" becomes "data/gm.sqlite", and the token goes to "data/gm-admin.token".
  const std::string file = db.rfind("sqlite:", 0) == 0 ? db.substr(7) : db;
  if (file.empty() || file == ":memory:") return kName;
  return std::filesystem::path(file).parent_path() / kName;
}

bool ConstantTimeEquals(const std::string& expected, const std::string& given) {
  unsigned char diff = expected.size() == given.size() ? 0 : 1;
  if (expected.empty()) return false;
  // Runs over all of given without stopping at a mismatch. The modulo keeps the index inside
  // expected; "abcabc" against "abc" matches at every step, and only the length check above makes
  // it unequal.
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i % expected.size()] ^ given[i]);
  return diff == 0;
}

}  // namespace gmserver
