#pragma once
// Fixed-size array that owns its elements; holders share it through a
// shared_ptr rather than copying it.
#include <memory>

template <typename T>
class TArrary {
 public:
  // length <= 0 gives an empty array.
  explicit TArrary(int length)
      : elements_(length > 0 ? new T[static_cast<size_t>(length)]() : nullptr), count_(length > 0 ? length : 0) {}
  TArrary(const TArrary&) = delete;
  TArrary& operator=(const TArrary&) = delete;

  // The element at index, or null outside 0 .. Count()-1.
  T* At(int index) { return index >= 0 && index < count_ ? &elements_[static_cast<size_t>(index)] : nullptr; }
  const T* At(int index) const {
    return index >= 0 && index < count_ ? &elements_[static_cast<size_t>(index)] : nullptr;
  }
  int Count() const { return count_; }

 private:
  std::unique_ptr<T[]> elements_;
  int count_;
};
