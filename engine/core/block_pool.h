#pragma once
// Small blocks for the engine's many small objects: scene objects, components, their life
// records and component lists.
//
// Each size (rounded up to 16 bytes, at most kMaxPooledBlock) has slabs of its own, carved in
// order, so the objects of a scene lie next to each other instead of being scattered between the
// loader's temporaries. Tearing a big scene down then walks a few dense pages rather than one
// page per object, and frees blocks without the general allocator's merging work; a slab whose
// blocks are all free goes back to the system. Anything larger goes to operator new.
//
// Main thread only, like the scene objects themselves. Under AddressSanitizer every block is a
// plain allocation, so use after free is still caught.

#include <cstddef>
#include <new>

namespace engine::detail {

inline constexpr std::size_t kMaxPooledBlock = 512;  // bytes; larger requests skip the pool

// A block of at least `bytes` bytes, aligned for any object of that size.
void* PoolAllocate(std::size_t bytes);
// Returns a block from PoolAllocate; `bytes` must be the size it was asked for.
void PoolFree(void* block, std::size_t bytes) noexcept;

// Slabs currently held, all sizes together (for tests and memory figures).
std::size_t PoolSlabCount();

// An allocator for containers and shared records of pooled objects.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(PoolAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { PoolFree(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace engine::detail
