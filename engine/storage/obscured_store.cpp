/*
 * Keeps typed values as encrypted, authenticated blobs, using a random key stored in the install
 * table of the same database. Setters encode a value to plain bytes and pass it on unsealed;
 * WriteObscuredRow seals it when the row is written. Getters go through Load, which takes held
 * plain bytes as they are or unseals the file's blob, and then decode the bytes for their type. A
 * value that is absent, has another type or cannot be opened gives the caller's default. Sealing
 * and unsealing must agree on the layout, key name and type tag, or stored values become
 * unreadable.
 */
#include "engine/storage/obscured_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/core/log.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/write_batch.h"

namespace engine::storage {
namespace {

// Type tags in the obscured table and in the sealed data; part of the file format, never renumber.
enum Type : int { kInt = 1, kFloat = 2, kString = 3, kBool = 4, kLong = 5 };
// Lets Load accept whatever tag is stored; it must stay different from every Type value.
constexpr int kAnyType = 0;

// Sealed value layout: format byte, nonce, masked bytes, tag. AES-256-GCM masks the value and
// authenticates it together with the key name and type, so a value copied under another key or
// relabelled with another type fails the check just like an edited one.
constexpr unsigned char kFormat = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 1 + 12 + 16 = 29 bytes on top of the value, so a sealed 4-byte int takes 33 bytes and an empty
// string 29.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

using InstallKey = std::array<unsigned char, kKeySize>;

constexpr const char* kInstallKeyName = "obscured-key";
constexpr const char* kGetInstallKey = "SELECT value FROM install WHERE name = ?1";
constexpr const char* kSetInstallKey = "INSERT OR REPLACE INTO install(name, value) VALUES (?1, ?2)";
constexpr const char* kGet = "SELECT type, value FROM obscured WHERE key = ?1";
constexpr const char* kSet = "INSERT OR REPLACE INTO obscured(key, type, value) VALUES (?1, ?2, ?3)";
constexpr const char* kDelete = "DELETE FROM obscured WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM obscured";

std::string Quoted(std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');
  return quoted;
}

// Builds the bytes that are authenticated but not stored: key length in four little-endian bytes,
// the key, then one type byte. For key "hp" and type 1 that is 02 00 00 00 68 70 01. Changing this
// form makes every value already sealed fail to open.
std::string AssociatedData(std::string_view key, int type) {
  std::string data;
  const auto size = static_cast<std::uint32_t>(key.size());
  for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<char>((size >> shift) & 0xFF));
  data.append(key);
  data.push_back(static_cast<char>(type));
  return data;
}

// Owns one OpenSSL context and frees it on every return path. Copying is deleted because two
// owners would free it twice. The pointer is null when allocation fails, so users test it first.
struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

std::optional<std::string> Seal(const InstallKey& key, std::string_view name, int type, std::string_view plain) {
  // OpenSSL takes lengths as int; this cap of 2^30 bytes keeps the cast of the value's size below
  // from overflowing.
  if (plain.size() > (1u << 30)) return std::nullopt;
  // Sized once up front, because the three pointers below point into this buffer and a resize
  // would leave them dangling. For a 4-byte value the nonce starts at offset 1, the body at 13 and
  // the tag at 17.
  std::string sealed(kOverhead + plain.size(), '\0');
  sealed[0] = static_cast<char>(kFormat);
  unsigned char* nonce = Bytes(sealed) + 1;
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plain.size();
  // A fresh nonce for every seal: GCM loses its protection when a nonce repeats under the same
  // key. It is stored beside the value because unsealing needs it.
  if (RAND_bytes(nonce, kNonceSize) != 1) return std::nullopt;
  const std::string aad = AssociatedData(name, type);
  CipherContext c;
  int written = 0;
  int finalWritten = 0;
  // The order is fixed by GCM: key and nonce, associated data (null output), body, final, and only
  // then the tag. An empty value skips the body step but still gets a tag, so it is authenticated
  // too.
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &written, Bytes(aad), static_cast<int>(aad.size())) != 1 ||
      (!plain.empty() &&
       EVP_EncryptUpdate(c.ctx, body, &written, Bytes(plain), static_cast<int>(plain.size())) != 1) ||
      EVP_EncryptFinal_ex(c.ctx, body + plain.size(), &finalWritten) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return std::nullopt;
  }
  return sealed;
}

std::optional<std::string> Unseal(const InstallKey& key, std::string_view name, int type, std::string_view sealed) {
  // The size test also keeps the subtraction for bodySize from wrapping below zero. An empty
  // input, which Load passes for a column that is not a blob, ends here.
  if (sealed.size() < kOverhead || static_cast<unsigned char>(sealed[0]) != kFormat) return std::nullopt;
  const unsigned char* nonce = Bytes(sealed) + 1;
  const unsigned char* body = nonce + kNonceSize;
  const std::size_t bodySize = sealed.size() - kOverhead;
  unsigned char tag[kTagSize];
  std::memcpy(tag, body + bodySize, kTagSize);
  const std::string aad = AssociatedData(name, type);
  std::string plain(bodySize, '\0');
  CipherContext c;
  int written = 0;
  int finalWritten = 0;
  // The expected tag must be set before the final call, which does the comparison. Until that
  // succeeds the decrypted bytes are unverified, so they are returned only after the whole chain
  // passes.
  if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &written, Bytes(aad), static_cast<int>(aad.size())) != 1 ||
      (bodySize > 0 &&
       EVP_DecryptUpdate(c.ctx, Bytes(plain), &written, body, static_cast<int>(bodySize)) != 1) ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, Bytes(plain) + bodySize, &finalWritten) != 1) {
    return std::nullopt;
  }
  return plain;
}

// The install key of `db`, made and stored when missing (or replaced when damaged: values sealed
// with a damaged key can never be read again anyway). Call with the database lock held.
std::optional<InstallKey> GetInstallKey(const Database& db, bool createIfMissing) {
  sqlite3_stmt* get = db.Prepare(kGetInstallKey);
  if (get == nullptr) return std::nullopt;
  {
    // Lives in its own block so the read has ended before the insert below runs.
    StatementReset reset(get);
    if (!Database::BindText(get, 1, kInstallKeyName)) return std::nullopt;
    int rc = sqlite3_step(get);
    if (rc == SQLITE_ROW) {
      // A key of any other length falls out of the block after the warning and is replaced if the
      // caller allows creation.
      if (sqlite3_column_bytes(get, 0) == static_cast<int>(kKeySize)) {
        InstallKey key;
        std::memcpy(key.data(), sqlite3_column_blob(get, 0), kKeySize);
        return key;
      }
      log::Warning("storage: the obscured store's install key is damaged; its values cannot be read");
    } else if (rc != SQLITE_DONE) {
      db.LogFailure("reading the obscured store's install key");
      // A read error must not go on to create a key: the good one may still be in the file, and
      // overwriting it would make every sealed value unreadable.
      return std::nullopt;
    }
  }
  // Readers stop here, since a new key could not open anything already sealed.
  if (!createIfMissing) return std::nullopt;
  InstallKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    log::Warning("storage: no random bytes for the obscured store's install key");
    return std::nullopt;
  }
  sqlite3_stmt* set = db.Prepare(kSetInstallKey);
  if (set == nullptr) return std::nullopt;
  StatementReset reset(set);
  std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  // The insert has to succeed before the key is handed out; a value sealed with a key that was
  // never stored could not be opened later.
  if (!Database::BindText(set, 1, kInstallKeyName) || !Database::BindBlob(set, 2, bytes) ||
      sqlite3_step(set) != SQLITE_DONE) {
    db.LogFailure("storing the obscured store's install key");
    return std::nullopt;
  }
  return key;
}

int FailureOf(const Database& db) { return db.Handle() != nullptr ? sqlite3_errcode(db.Handle()) : SQLITE_CANTOPEN; }

// Writes the lowest byte first using shifts, so the bytes are the same on any machine: 258 as a
// 32-bit value becomes 02 01 00 00. The cast to unsigned gives negative numbers their two's
// complement bits, so -1 becomes four FF bytes.
template <class T>
std::string EncodeLittleEndian(T value) {
  std::string bytes(sizeof(T), '\0');
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

// Reverses EncodeLittleEndian; a length other than the exact size of T gives nullopt.
template <class T>
std::optional<T> DecodeLittleEndian(std::string_view bytes) {
  if (bytes.size() != sizeof(T)) return std::nullopt;
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Goes through unsigned char first: where char is signed, a byte of FF would otherwise extend
    // to all ones and spoil the higher bytes.
    bits |= static_cast<std::make_unsigned_t<T>>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return static_cast<T>(bits);
}

// The plain bytes of each type, as the obscured table keeps them before masking.
StoredValue IntValue(int value) { return StoredValue::OfText(kInt, EncodeLittleEndian<std::int32_t>(value)); }
// Stores the float's bit pattern, so a NaN needs no null value here, unlike in the plain store.
StoredValue FloatValue(float value) {
  return StoredValue::OfText(kFloat, EncodeLittleEndian<std::uint32_t>(std::bit_cast<std::uint32_t>(value)));
}
StoredValue StringValue(std::string_view value) { return StoredValue::OfText(kString, std::string(value)); }
StoredValue BoolValue(bool value) { return StoredValue::OfText(kBool, std::string(1, value ? '\1' : '\0')); }
StoredValue LongValue(std::int64_t value) { return StoredValue::OfText(kLong, EncodeLittleEndian<std::int64_t>(value)); }

}  // namespace

// Writes or deletes one row and returns SQLite's step code, SQLITE_DONE on success. A delete needs
// no install key and so creates none.
int detail::WriteObscuredRow(const Database& db, std::string_view key, const std::optional<StoredValue>& value) {
  if (!value) {
    sqlite3_stmt* statement = db.Prepare(kDelete);
    if (statement == nullptr) return FailureOf(db);
    StatementReset reset(statement);
    if (!Database::BindText(statement, 1, key)) return SQLITE_TOOBIG;
    return sqlite3_step(statement);
  }
  // Sealed only now, with the install key of the file that takes it: a value held in memory
  // while the file was out of reach is sealed with the key of the file it finally reaches.
  std::optional<InstallKey> installKey = GetInstallKey(db, true);
  if (!installKey) return FailureOf(db);
  std::optional<std::string> sealed;
  // Only Text values can be sealed, which is the kind all the value helpers above produce. Any
  // other kind leaves `sealed` empty and is refused below.
  if (value->kind == StoredValue::Kind::Text) sealed = Seal(*installKey, key, value->type, value->text);
  if (!sealed) {
    log::Warning("storage: cannot mask the value of " + Quoted(key));
    return SQLITE_TOOBIG;
  }
  sqlite3_stmt* statement = db.Prepare(kSet);
  if (statement == nullptr) return FailureOf(db);
  StatementReset reset(statement);
  // The tag is also kept readable in its own column, so Load can compare types without decrypting.
  // Editing it there does not help, because the seal covers it.
  if (!Database::BindText(statement, 1, key) || sqlite3_bind_int(statement, 2, value->type) != SQLITE_OK ||
      !Database::BindBlob(statement, 3, *sealed)) {
    return SQLITE_TOOBIG;
  }
  return sqlite3_step(statement);
}

// Removes the values but not the install key, which stays in its own table for later writes.
int detail::ClearObscuredRows(const Database& db) {
  sqlite3_stmt* statement = db.Prepare(kDeleteAll);
  if (statement == nullptr) return FailureOf(db);
  StatementReset reset(statement);
  return sqlite3_step(statement);
}

ObscuredStore::ObscuredStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

ObscuredStore& ObscuredStore::Default() {
  static ObscuredStore store{FollowDefault{}};
  return store;
}

std::shared_ptr<Database> ObscuredStore::Db() const {
  return database_ != nullptr ? database_ : DefaultStores::Current();
}

bool ObscuredStore::IsDurable() const { return Db()->IsDurable(); }

bool ObscuredStore::Flush() { return Db()->Flush(); }

// Passes the value on as plain bytes; the key name travels with it because sealing needs both.
bool ObscuredStore::Store(std::string_view key, const StoredValue& value) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Obscured, key, value);
}

// Fetches the plain bytes of `key` for all the getters and HasKey. `plain` is changed only when
// the result is true.
bool ObscuredStore::Load(std::string_view key, int type, std::string& plain) const {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  // Held values have not been sealed, so they need no install key and no integrity check. A held
  // delete hides the row in the file.
  if (const std::optional<StoredValue>* held = db->Held(Table::Obscured, key)) {
    if (!*held || (type != kAnyType && (*held)->type != type)) return false;
    if ((*held)->kind != StoredValue::Kind::Text) return false;
    plain = (*held)->text;
    return true;
  }
  if (db->HeldCleared(Table::Obscured)) return false;
  sqlite3_stmt* statement = db->Prepare(kGet);
  if (statement == nullptr) return false;
  StatementReset reset(statement);
  if (!Database::BindText(statement, 1, key)) return false;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) {
    db->LogFailure("reading obscured " + Quoted(key));
    return false;
  }
  const int storedType = sqlite3_column_int(statement, 0);
  // Asking for another type is an ordinary miss, so it returns before the unsealing and its
  // warning.
  if (type != kAnyType && storedType != type) return false;
  std::string sealed;
  if (sqlite3_column_type(statement, 1) == SQLITE_BLOB) {
    const void* blob = sqlite3_column_blob(statement, 1);
    sealed.assign(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
  }
  // A missing install key, a damaged one and a failed tag check all leave `opened` empty and take
  // the same path below.
  std::optional<InstallKey> installKey = GetInstallKey(*db, false);
  std::optional<std::string> opened;
  if (installKey) opened = Unseal(*installKey, key, storedType, sealed);
  if (!opened) {
    log::Warning("storage: obscured value of " + Quoted(key) + " failed its integrity check; reading it as absent");
    return false;
  }
  plain = std::move(*opened);
  return true;
}

// Unseals the value as well, so a row that cannot be opened counts as absent, in line with what
// the getters return.
bool ObscuredStore::HasKey(std::string_view key) const {
  std::string plain;
  return Load(key, kAnyType, plain);
}

// Deletes without opening the value, so it also removes a row that no longer unseals.
bool ObscuredStore::DeleteKey(std::string_view key) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Obscured, key, std::nullopt);
}

bool ObscuredStore::DeleteAll() {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Clear(Table::Obscured);
}

int ObscuredStore::GetInt(std::string_view key, int defaultValue) const {
  std::string plain;
  if (!Load(key, kInt, plain)) return defaultValue;
  // The default also covers bytes that opened correctly but are not exactly four long.
  return DecodeLittleEndian<std::int32_t>(plain).value_or(defaultValue);
}

float ObscuredStore::GetFloat(std::string_view key, float defaultValue) const {
  std::string plain;
  if (!Load(key, kFloat, plain)) return defaultValue;
  std::optional<std::uint32_t> bits = DecodeLittleEndian<std::uint32_t>(plain);
  return bits ? std::bit_cast<float>(*bits) : defaultValue;
}

std::string ObscuredStore::GetString(std::string_view key, std::string_view defaultValue) const {
  std::string plain;
  if (!Load(key, kString, plain)) return std::string(defaultValue);
  return plain;
}

bool ObscuredStore::GetBool(std::string_view key, bool defaultValue) const {
  std::string plain;
  if (!Load(key, kBool, plain)) return defaultValue;
  // Accepts just the two bytes BoolValue writes; any other length or byte gives the default
  // instead of counting as true.
  if (plain.size() != 1 || (plain[0] != 0 && plain[0] != 1)) return defaultValue;
  return plain[0] == 1;
}

std::int64_t ObscuredStore::GetLong(std::string_view key, std::int64_t defaultValue) const {
  std::string plain;
  if (!Load(key, kLong, plain)) return defaultValue;
  return DecodeLittleEndian<std::int64_t>(plain).value_or(defaultValue);
}

bool ObscuredStore::SetInt(std::string_view key, int value) { return Store(key, IntValue(value)); }

bool ObscuredStore::SetFloat(std::string_view key, float value) { return Store(key, FloatValue(value)); }

bool ObscuredStore::SetString(std::string_view key, std::string_view value) { return Store(key, StringValue(value)); }

bool ObscuredStore::SetBool(std::string_view key, bool value) { return Store(key, BoolValue(value)); }

bool ObscuredStore::SetLong(std::string_view key, std::int64_t value) { return Store(key, LongValue(value)); }

// Batch changes are added unsealed, with the same encoding as the direct setters, so the getters
// decode both alike.
void WriteBatch::ObscuredChanges::SetInt(std::string_view key, int value) {
  batch_.Add(Table::Obscured, key, IntValue(value));
}
void WriteBatch::ObscuredChanges::SetFloat(std::string_view key, float value) {
  batch_.Add(Table::Obscured, key, FloatValue(value));
}
void WriteBatch::ObscuredChanges::SetString(std::string_view key, std::string_view value) {
  batch_.Add(Table::Obscured, key, StringValue(value));
}
void WriteBatch::ObscuredChanges::SetBool(std::string_view key, bool value) {
  batch_.Add(Table::Obscured, key, BoolValue(value));
}
void WriteBatch::ObscuredChanges::SetLong(std::string_view key, std::int64_t value) {
  batch_.Add(Table::Obscured, key, LongValue(value));
}
void WriteBatch::ObscuredChanges::DeleteKey(std::string_view key) { batch_.Add(Table::Obscured, key, std::nullopt); }

}  // namespace engine::storage
