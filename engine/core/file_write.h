#pragma once
// Writing whole files so that a failure is never taken for success: every write, the flush to
// disk and the close are checked, and a partly written regular file is removed.

#include <cstddef>
#include <filesystem>
#include <string>

namespace engine {

// Writes `size` bytes to `path`, replacing the file; false and `error` (naming the file and the
// reason, "No space left on device") when any step fails, with no partial file left behind.
bool WriteWholeFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error = nullptr);

// Appends `size` bytes to `path` (created when absent) and syncs them; on any failure the file is
// cut back to its earlier length, so a reader never meets half a record, and false and `error`.
bool AppendToFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error = nullptr);

}  // namespace engine
