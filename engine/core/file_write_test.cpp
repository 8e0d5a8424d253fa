/*
 * Runs both writers against real files and checks the result, the error text and what is left on
 * disk. Failures come from a device that refuses writes, from a missing folder and from a
 * process-wide size limit that stops a write part way. Each test works in a temporary folder of
 * its own and deletes it at the end.
 */
#include "engine/core/file_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace engine {
namespace {

// The process id keeps parallel runs apart and the name keeps tests apart. Clearing the folder
// first removes leftovers of a run that ended before its cleanup.
std::filesystem::path TempFolder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("varnhold-file-write-" + std::to_string(::getpid()) + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs `write` with the process's file size limit at `bytes`, so writes stop part way, as on a
// disk that fills up during the write; false when the limit cannot be set.
template <class Write>
bool UnderFileSizeLimit(rlim_t bytes, Write write) {
  rlimit old{};
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return false;
  rlimit small = old;
  // Lowers only the soft limit. The hard limit stays, since an unprivileged process could not
  // raise it again afterwards.
  small.rlim_cur = bytes;
  // Going over the limit sends SIGXFSZ, which ends the process by default. With the signal
  // ignored, write returns an error that the code under test can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, oldHandler);
    return false;
  }
  // Callers only store the result in here and check it afterwards, because the limit covers every
  // regular file the process writes.
  write();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  return true;
}

TEST(FileWriteTest, WritesTheWholeFileAndReplacesAnOldOne) {
  auto dir = TempFolder("ok");
  auto file = dir / "a.bin";
  // The temporary stream closes at the end of this statement, so the old text is in the file
  // before it is replaced.
  std::ofstream(file) << "an older and longer content";
  std::string data(100000, 'x');
  // A zero byte inside the data shows that the size decides how much is written, not a terminator.
  data[5] = '\0';
  std::string error;
  ASSERT_TRUE(WriteWholeFile(file, data.data(), data.size(), &error)) << error;
  std::ifstream in(file, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, data);
  std::filesystem::remove_all(dir);
}

TEST(FileWriteTest, AFullDeviceOrAMissingFolderIsAFailureWithTheReason) {
  std::string data(70000, 'y');
  std::string error;
  // /dev/full takes the open and refuses every write, as a full disk does.
  EXPECT_FALSE(WriteWholeFile("/dev/full", data.data(), data.size(), &error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));  // a device is never removed

  auto dir = TempFolder("missing");
  error.clear();
  // Open creates the file but not its parent folders, so this fails before anything is written.
  EXPECT_FALSE(WriteWholeFile(dir / "no" / "such" / "folder.bin", data.data(), data.size(), &error));
  EXPECT_NE(error.find("folder.bin"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(FileWriteTest, AFileCutShortIsRemoved) {
  auto dir = TempFolder("short");
  auto file = dir / "cut.bin";
  std::string data(70000, 'z');
  std::string error;
  // Starts as true so that the check below passes only if the call really returned false.
  bool ok = true;
  // Of the 70000 bytes the first 4096 fit and the next write fails, so a partial file exists until
  // the writer unlinks it.
  ASSERT_TRUE(UnderFileSizeLimit(4096, [&] { ok = WriteWholeFile(file, data.data(), data.size(), &error); }));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the partial file was left behind";
  EXPECT_NE(error.find("cut.bin"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(FileWriteTest, AppendsWholeRecordsAndCutsBackAFailedOne) {
  auto dir = TempFolder("append");
  auto file = dir / "lines.jsonl";
  std::string error;
  ASSERT_TRUE(AppendToFile(file, "one\n", 4, &error)) << error;
  ASSERT_TRUE(AppendToFile(file, "two\n", 4, &error)) << error;
  std::string big(70000, 'w');
  bool ok = true;
  // The file already holds 8 bytes, so 4088 more fit before the failure. The writer then truncates
  // back to 8, leaving the two earlier records.
  ASSERT_TRUE(UnderFileSizeLimit(4096, [&] { ok = AppendToFile(file, big.data(), big.size(), &error); }));
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("lines.jsonl"), std::string::npos) << error;
  std::ifstream in(file, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, "one\ntwo\n");
  // A device has no earlier length to return to, so only the failure is reported.
  EXPECT_FALSE(AppendToFile("/dev/full", big.data(), big.size(), &error));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine
