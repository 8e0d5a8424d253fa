#pragma once
// A double-ended list used as the popup wait list. Takes from the front only in practice: entries
// pushed open before everything waiting (most recent first), entries enqueued open after
// everything already waiting, in arrival order.

#include <cstddef>
#include <list>
#include <utility>

namespace KelvoNavigation {

template <class T>
class StackQueue {
 public:
  StackQueue() = default;
  // A copy of a sequence, in its order (front first).
  template <class Seq>
  explicit StackQueue(const Seq& items) : _items(std::begin(items), std::end(items)) {}

  // Inserts at the front.
  void Push(T x) { _items.push_front(std::move(x)); }
  // Inserts at the back.
  void Enqueue(T x) { _items.push_back(std::move(x)); }
  // Removes and returns the front element; T{} when empty.
  T Pop() {
    if (_items.empty()) return T{};
    T x = std::move(_items.front());
    _items.pop_front();
    return x;
  }
  // Removes and returns the back element; T{} when empty.
  T Dequeue() {
    if (_items.empty()) return T{};
    T x = std::move(_items.back());
    _items.pop_back();
    return x;
  }
  // The front element without removing it; T{} when empty.
  T PeekStack() const { return _items.empty() ? T{} : _items.front(); }
  // The back element without removing it; T{} when empty.
  T PeekQueue() const { return _items.empty() ? T{} : _items.back(); }
  // Whether an element equal to x is held.
  bool CheckIfExists(const T& x) const {
    for (const T& e : _items)
      if (e == x) return true;
    return false;
  }
  std::size_t Count() const { return _items.size(); }
  void Clear() { _items.clear(); }
  // Front to back.
  auto begin() const { return _items.begin(); }
  auto end() const { return _items.end(); }

 private:
  std::list<T> _items;
};

}  // namespace KelvoNavigation
