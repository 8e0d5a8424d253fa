#include "engine/core/block_pool.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#if !defined(NDEBUG)
#include <thread>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VARNHOLD_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNHOLD_POOL_BYPASS 1
#endif
#endif

namespace engine::detail {

#if defined(VARNHOLD_POOL_BYPASS)

void* PoolAllocate(std::size_t bytes) { return ::operator new(bytes); }
void PoolFree(void* block, std::size_t bytes) noexcept { ::operator delete(block, bytes); }
std::size_t PoolSlabCount() { return 0; }

#else

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kMaxPooledBlock / kGrain;
// Slabs are aligned to their size, so a block finds its slab by masking its address.
constexpr std::size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Slab {
  Slab* prev = nullptr;  // in its size's list of slabs with room
  Slab* next = nullptr;
  FreeBlock* free = nullptr;  // returned blocks, reused first
  std::uint32_t used = 0;     // blocks handed out and not returned
  std::uint32_t carved = 0;   // blocks taken from the untouched tail so far
  std::uint32_t capacity = 0;
  std::uint32_t blockBytes = 0;
};

constexpr std::size_t kHeaderBytes = (sizeof(Slab) + kGrain - 1) / kGrain * kGrain;

struct SizeClass {
  Slab* withRoom = nullptr;  // slabs with a free block; allocation takes the first
};

struct Pool {
  SizeClass classes[kClasses];
  std::size_t slabs = 0;
#if !defined(NDEBUG)
  std::thread::id owner = std::this_thread::get_id();
#endif

  static void Unlink(SizeClass& c, Slab* s) {
    if (s->prev) s->prev->next = s->next;
    else c.withRoom = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
  }
  static void PushFront(SizeClass& c, Slab* s) {
    s->prev = nullptr;
    s->next = c.withRoom;
    if (c.withRoom) c.withRoom->prev = s;
    c.withRoom = s;
  }

  Slab* NewSlab(std::size_t blockBytes) {
    void* raw = ::operator new(kSlabBytes, std::align_val_t{kSlabBytes});
    ++slabs;
    Slab* s = new (raw) Slab;
    s->blockBytes = static_cast<std::uint32_t>(blockBytes);
    s->capacity = static_cast<std::uint32_t>((kSlabBytes - kHeaderBytes) / blockBytes);
    return s;
  }
  void ReleaseSlab(Slab* s) {
    s->~Slab();
    ::operator delete(static_cast<void*>(s), std::align_val_t{kSlabBytes});
    --slabs;
  }

  void* Allocate(std::size_t cls) {
    SizeClass& c = classes[cls];
    Slab* s = c.withRoom;
    if (!s) {
      s = NewSlab((cls + 1) * kGrain);
      PushFront(c, s);
    }
    void* block;
    if (s->free) {
      block = s->free;
      s->free = s->free->next;
    } else {
      block = reinterpret_cast<char*>(s) + kHeaderBytes + std::size_t{s->carved} * s->blockBytes;
      ++s->carved;
    }
    if (++s->used == s->capacity) Unlink(c, s);
    return block;
  }

  void Free(void* block, std::size_t cls) {
    SizeClass& c = classes[cls];
    auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
    assert(s->blockBytes == (cls + 1) * kGrain && "block returned with another size than it was asked for");
    bool wasFull = s->used == s->capacity;
    auto* f = static_cast<FreeBlock*>(block);
    f->next = s->free;
    s->free = f;
    --s->used;
    if (wasFull) PushFront(c, s);
    // An empty slab goes back, unless it is the only one left with room: a scene that makes and
    // drops one object a frame would otherwise get and release a slab every frame.
    if (s->used == 0 && (c.withRoom != s || s->next)) {
      Unlink(c, s);
      ReleaseSlab(s);
    }
  }
};

Pool& ThePool() {
  // Never destroyed: life records may be released by static handles after main returns.
  static Pool* pool = new Pool;
  return *pool;
}

std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }

}  // namespace

void* PoolAllocate(std::size_t bytes) {
  if (bytes > kMaxPooledBlock) return ::operator new(bytes);
  Pool& pool = ThePool();
  assert(pool.owner == std::this_thread::get_id() && "engine objects are made on the main thread only");
  return pool.Allocate(ClassOf(bytes));
}

void PoolFree(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes > kMaxPooledBlock) {
    ::operator delete(block, bytes);
    return;
  }
  Pool& pool = ThePool();
  assert(pool.owner == std::this_thread::get_id() && "engine objects are freed on the main thread only");
  pool.Free(block, ClassOf(bytes));
}

std::size_t PoolSlabCount() { return ThePool().slabs; }

#endif

}  // namespace engine::detail
