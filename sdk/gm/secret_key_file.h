#pragma once
// Reading the backend secret key from its own file. The key is a credential: the file must be a
// regular file that only its owner can read or write (mode 0600 or stricter), and no message
// made here ever contains the key or any part of it.

#include <filesystem>
#include <string>

namespace KelvoGM {

// Reads the key from `file` into `key`, dropping trailing white space. False, with the reason in
// `error`, when the file is missing, not a regular file, readable or writable by group or
// others, larger than 4 KiB, or empty.
bool ReadSecretKeyFile(const std::filesystem::path& file, std::string& key, std::string& error);

}  // namespace KelvoGM
