#pragma once
// Reading whole files that a user or a designer names: only regular files are read, so a FIFO or
// a device given in their place is refused at once instead of blocking the program for ever.

#include <filesystem>
#include <string>

namespace engine {

// Reads all of regular file `path` into `text`; false and `error` (naming the file and the
// reason) when it cannot be opened or read, or is not a regular file (checked on the opened
// file, so it cannot be swapped between the check and the read).
bool ReadRegularFile(const std::filesystem::path& path, std::string& text, std::string* error = nullptr);

}  // namespace engine
