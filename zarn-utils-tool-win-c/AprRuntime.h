#pragma once
// The APR runtime of the process: apr_initialize on first use, apr_terminate
// when the process's statics go. Any thread.

namespace zarn::utils {

class AprRuntime {
 public:
  // True once APR is up; the first call starts it.
  static bool Ready();

  AprRuntime(const AprRuntime&) = delete;
  AprRuntime& operator=(const AprRuntime&) = delete;

 private:
  AprRuntime();
  ~AprRuntime();
  bool ok_ = false;
};

}  // namespace zarn::utils
