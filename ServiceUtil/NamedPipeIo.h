#pragma once
// The client end of a named pipe in non-blocking byte mode.
#include <windows.h>

#include <memory>
#include <string>

#include "ServiceUtil/PipeIo.h"
#include "Util/WinHandle.h"

namespace zarn {

class CNamedPipeIo : public IPipeIo {
 public:
  // Opens the pipe within timeout_ms. On failure returns null and sets the error
  // code and the step that failed ("Wait pipe failed", "WaitNamedPipeW", ...).
  static std::unique_ptr<CNamedPipeIo> Open(const std::wstring& name, DWORD timeout_ms, DWORD* error,
                                            std::string* reason, std::string* detail);

  BOOL Peek(DWORD* available) override;
  BOOL Read(void* buffer, DWORD size, DWORD* got) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* written) override;
  void Close() override;

 private:
  explicit CNamedPipeIo(HANDLE pipe) : pipe_(pipe) {}
  UniqueHandle pipe_;
};

}  // namespace zarn
