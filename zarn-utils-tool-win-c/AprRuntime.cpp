/*
 * Starts APR once, on the first Ready call, through a function-local static, and calls
 * apr_terminate at process exit only if starting it succeeded.
 */
#include "zarn-utils-tool-win-c/AprRuntime.h"

#include <apr_general.h>

namespace zarn::utils {

AprRuntime::AprRuntime() : ok_(apr_initialize() == APR_SUCCESS) {}

AprRuntime::~AprRuntime() {
  if (ok_) apr_terminate();
}

bool AprRuntime::Ready() {
  static AprRuntime runtime;
  return runtime.ok_;
}

}  // namespace zarn::utils
