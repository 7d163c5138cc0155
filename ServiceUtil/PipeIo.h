#pragma once
// The byte I/O under the pipe client, so tests can make a write fail half way
// through a frame. The real one is CNamedPipeIo. Calls follow the Win32
// convention: FALSE with the reason in GetLastError().
#include <windows.h>

namespace zarn {

class IPipeIo {
 public:
  virtual ~IPipeIo() = default;
  // Bytes waiting to be read; FALSE when the pipe is gone.
  virtual BOOL Peek(DWORD* available) = 0;
  virtual BOOL Read(void* buffer, DWORD size, DWORD* got) = 0;
  // May accept fewer bytes than offered, or none, without failing.
  virtual BOOL Write(const void* buffer, DWORD size, DWORD* written) = 0;
  virtual void Close() = 0;
};

}  // namespace zarn
