/*
 * Checks the order in which the data folder is chosen and what happens when it is created or
 * blocked. The environment is process-wide, so each change is scoped and undone before the next
 * case. Folder tests work below a temporary directory.
 */
#include "engine/storage/data_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "engine/core/log.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

// Sets or clears one environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. The name is
  // kept as a bare pointer and must outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was absent is removed again rather than left as an empty string, which is a
    // different state.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

DataDirectoryDef Explicit(std::filesystem::path dir) {
  DataDirectoryDef def;
  def.explicitDir = std::move(dir);
  return def;
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
};

TEST_F(DataDirectoryTest, ResolvesFromOptionThenXdgThenHome) {
  struct Case {
    const char* explicitDir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/opt/game-data", "/xdg", "/home/p", "/opt/game-data"},
      {"", "/xdg", "/home/p", "/xdg/varnhold"},
      {"", nullptr, "/home/p", "/home/p/.local/share/varnhold"},
      {"", "", "/home/p", "/home/p/.local/share/varnhold"},
      // XDG asks to ignore relative paths: they would depend on the working directory.
      {"", "relative/xdg", "/home/p", "/home/p/.local/share/varnhold"},
  };
  for (const Case& c : cases) {
    // A null value unsets the variable, while an empty string sets it to nothing; the table covers
    // both. Both guards end with each pass, so no case sees the previous one's values.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DataDirectory::Resolve(Explicit(c.explicitDir)), c.expected)
        << "xdg=" << (c.xdg ? c.xdg : "(unset)") << " explicit=" << c.explicitDir;
  }
}

TEST_F(DataDirectoryTest, EnsureCreatesMissingParents) {
  const auto wanted = temp.path() / "a" / "b" / "varnhold";
  EXPECT_EQ(DataDirectory::Ensure(Explicit(wanted)), wanted);
  EXPECT_TRUE(std::filesystem::is_directory(wanted));
}

TEST_F(DataDirectoryTest, EnsureReportsAFileInTheWay) {
  const auto blocker = temp.path() / "taken";
  std::ofstream(blocker) << "not a folder";
  LogCapture capture;
  EXPECT_TRUE(DataDirectory::Ensure(Explicit(blocker)).empty());
  // Here the blocking file is a parent of the wanted folder, so creation itself must fail.
  EXPECT_TRUE(DataDirectory::Ensure(Explicit(blocker / "below")).empty());
  EXPECT_EQ(capture.On(LogChannel::Error).size(), 2u);
  EXPECT_TRUE(capture.Contains(blocker.string()));
}

}  // namespace
}  // namespace engine::storage
