// Bytes of a whole file in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// An allocator whose vectors leave new elements uninitialised when sized
// without a value: a file laid out or read into its bytes writes every one
// of them, so clearing them first would only cost time. A value given is
// still copied in.
template <typename T>
struct LeftUninitialised : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = LeftUninitialised<U>;
  };
  LeftUninitialised() = default;
  template <typename U>
  LeftUninitialised(const LeftUninitialised<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    std::construct_at(at, std::forward<Args>(args)...);
  }
};

using ByteView = std::span<const unsigned char>;
using Bytes = std::vector<unsigned char, LeftUninitialised<unsigned char>>;
