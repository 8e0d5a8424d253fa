/*
 * Builds a scratch folder with regular files, a FIFO and a link to it, then checks that the
 * regular files are read whole and other paths are refused with an exact message and emptied text.
 */
#include "engine/core/file_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace engine {
namespace {

TEST(FileReadTest, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
  auto dir = std::filesystem::temp_directory_path() / ("varnhold-file-read-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Larger than the reader's 65536-byte buffer: three full chunks make 196608 bytes, and a further
  // read must append the remaining 3392.
  std::string big(200000, 'x');
  std::ofstream(dir / "big.txt") << big;
  std::ofstream(dir / "empty.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link-to-fifo");

  std::string text, error;
  ASSERT_TRUE(ReadRegularFile(dir / "big.txt", text, &error)) << error;
  EXPECT_EQ(text, big);
  ASSERT_TRUE(ReadRegularFile(dir / "empty.txt", text, &error)) << error;
  EXPECT_EQ(text, "");

  struct Bad {
    std::filesystem::path path;
    const char* says;
  };
  // A FIFO without a writer used to block the reader for ever.
  for (const Bad& b : {Bad{dir / "fifo", "is not a regular file"}, Bad{dir / "link-to-fifo", "is not a regular file"},
                       Bad{"/dev/zero", "is not a regular file"}, Bad{dir, "is a folder, not a file"},
                       Bad{dir / "missing.txt", "cannot be opened: No such file or directory"}}) {
    // Filled before each call, so the empty text expected below shows that a failure clears it,
    // even when the open itself fails.
    text = "stale";
    EXPECT_FALSE(ReadRegularFile(b.path, text, &error)) << b.path;
    EXPECT_EQ(error, b.path.string() + ": " + b.says);
    EXPECT_EQ(text, "");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine
