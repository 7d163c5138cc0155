#pragma once
// Runs an exported operation so that no exception leaves the library: anything
// thrown inside becomes the operation's failure value.
#include <utility>

namespace zarn::ffrecord {

template <typename T, typename F>
T NoThrow(T failure, F&& operation) noexcept {
  try {
    return std::forward<F>(operation)();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void NoThrowVoid(F&& operation) noexcept {
  try {
    std::forward<F>(operation)();
  } catch (...) {
  }
}

}  // namespace zarn::ffrecord
