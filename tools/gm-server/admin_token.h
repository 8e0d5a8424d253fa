#pragma once
// The dashboard's admin token: a credential of its own, never a game's secret key. It lives in a
// file only its owner may read (mode 0600); a missing file is made with a fresh random token.

#include <filesystem>
#include <string>

namespace gmserver {

// Reads the token from `file`, or makes the file (mode 0600) with 32 random bytes in hex when
// there is none. False with a reason that never holds the token: the file cannot be made or read,
// or others may read or write it.
bool LoadOrMakeAdminToken(const std::filesystem::path& file, std::string& token, std::string& error);

// Where the token lives when no file is named: "gm-admin.token" beside a SQLite database file, in
// the current folder for PostgreSQL or a database in memory.
std::filesystem::path DefaultAdminTokenFile(const std::string& db);

// Equal texts, in time that depends only on the length of `given`; false when `expected` is empty.
bool ConstantTimeEquals(const std::string& expected, const std::string& given);

}  // namespace gmserver
