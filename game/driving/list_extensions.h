#pragma once
// List helpers shared by the cargo stack, the traffic and the leaderboard. Every draw uses the
// engine's integer random range (upper bound exclusive), so seeded runs repeat.

#include <functional>
#include <vector>

#include "engine/core/random.h"

namespace Game::Scripts::Helpers {

namespace ListExtensions {

// Shuffles in place: for i from 0 to count - 2, swaps item i with one drawn from [i, count).
template <class T>
void Shuffle(std::vector<T>& list) {
  if (list.size() < 2) return;
  int count = static_cast<int>(list.size());
  for (int i = 0; i < count - 1; ++i) {
    int j = engine::Random::Range(i, count);
    std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
  }
}

// Up to 100 draws from [startIndex, endIndex) for an item the predicate accepts; after that (or
// without a predicate) the item at one more drawn index. The range must not be empty.
template <class T>
T& GetRandomElement(std::vector<T>& list, int startIndex, int endIndex, const std::function<bool(const T&)>& predicate) {
  if (predicate) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      T& item = list[static_cast<std::size_t>(engine::Random::Range(startIndex, endIndex))];
      if (predicate(item)) return item;
    }
  }
  return list[static_cast<std::size_t>(engine::Random::Range(startIndex, endIndex))];
}

// The same over the whole list, which must not be empty.
template <class T>
T& GetRandomElement(std::vector<T>& list, const std::function<bool(const T&)>& predicate = {}) {
  return GetRandomElement(list, 0, static_cast<int>(list.size()), predicate);
}

// Index of the first element that is the very same object as `item`, -1 if none.
// (Pointers and handles compare by identity.)
template <class T, class U>
int IndexOf(const std::vector<T>& list, const U& item) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return static_cast<int>(i);
  return -1;
}

}  // namespace ListExtensions

}  // namespace Game::Scripts::Helpers
