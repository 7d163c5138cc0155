#include "ServiceUtil/NamedPipeIo.h"

namespace zarn {

std::unique_ptr<CNamedPipeIo> CNamedPipeIo::Open(const std::wstring& name, DWORD timeout_ms, DWORD* error,
                                                 std::string* reason, std::string* detail) {
  auto fail = [&](const char* r, const char* d) {
    *error = GetLastError();
    *reason = r;
    *detail = d;
    return nullptr;
  };
  if (!WaitNamedPipeW(name.c_str(), timeout_ms)) return fail("Wait pipe failed", "WaitNamedPipeW");
  // Identification only: the host may learn who we are but cannot act as us.
  UniqueHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return fail("open pipe failed", "CreateFileW");
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
    return fail("set namedpipe handle state failed", "SetNamedPipeHandleState");
  return std::unique_ptr<CNamedPipeIo>(new CNamedPipeIo(pipe.release()));
}

BOOL CNamedPipeIo::Peek(DWORD* available) {
  *available = 0;
  return PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, available, nullptr);
}

BOOL CNamedPipeIo::Read(void* buffer, DWORD size, DWORD* got) {
  *got = 0;
  return ReadFile(pipe_.get(), buffer, size, got, nullptr);
}

BOOL CNamedPipeIo::Write(const void* buffer, DWORD size, DWORD* written) {
  *written = 0;
  return WriteFile(pipe_.get(), buffer, size, written, nullptr);
}

void CNamedPipeIo::Close() { pipe_.reset(); }

}  // namespace zarn
