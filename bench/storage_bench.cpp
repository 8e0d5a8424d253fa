// Key-value store costs: a committed set under each durability level, reads, and the obscured
// store's sealing on top. The memory database is the baseline the file-backed numbers compare to.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"

namespace {

using engine::storage::Database;
using engine::storage::DatabaseDef;
using engine::storage::Durability;

// A database in a fresh folder under the temp directory, removed when the benchmark ends.
struct BenchDatabase {
  explicit BenchDatabase(int mode) {
    DatabaseDef def;
    if (mode != 0) {
      std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
      def.file = dir / Database::kFileName;
      def.durability = mode == 2 ? Durability::PowerLoss : Durability::ProcessCrash;
    }
    db = Database::Open(def);
  }
  ~BenchDatabase() {
    db.reset();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  std::shared_ptr<Database> db;
};

// Argument: 0 = memory, 1 = file surviving process crashes, 2 = file surviving power loss.
void BM_SetInt(benchmark::State& state) {
  BenchDatabase bench(static_cast<int>(state.range(0)));
  engine::storage::KeyValueStore store(bench.db);
  int i = 0;
  for (auto _ : state) {
    store.SetInt("key" + std::to_string(i % 64), i);
    ++i;
  }
}
BENCHMARK(BM_SetInt)->Arg(0)->Arg(1)->Arg(2);

void BM_GetInt(benchmark::State& state) {
  BenchDatabase bench(static_cast<int>(state.range(0)));
  engine::storage::KeyValueStore store(bench.db);
  for (int i = 0; i < 64; ++i) store.SetInt("key" + std::to_string(i), i);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.GetInt("key" + std::to_string(i++ % 64)));
}
BENCHMARK(BM_GetInt)->Arg(0)->Arg(1);

void BM_ObscuredSetLong(benchmark::State& state) {
  BenchDatabase bench(static_cast<int>(state.range(0)));
  engine::storage::ObscuredStore store(bench.db);
  std::int64_t i = 0;
  for (auto _ : state) {
    store.SetLong("key" + std::to_string(i % 64), i);
    ++i;
  }
}
BENCHMARK(BM_ObscuredSetLong)->Arg(0)->Arg(1);

void BM_ObscuredGetLong(benchmark::State& state) {
  BenchDatabase bench(static_cast<int>(state.range(0)));
  engine::storage::ObscuredStore store(bench.db);
  for (int i = 0; i < 64; ++i) store.SetLong("key" + std::to_string(i), i);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.GetLong("key" + std::to_string(i++ % 64)));
}
BENCHMARK(BM_ObscuredGetLong)->Arg(0)->Arg(1);

}  // namespace
