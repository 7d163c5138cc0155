#pragma once
// Security attributes that let only the current user open an object, with a
// handle that child processes do not inherit; and the matching test of a peer
// process (is it the current user's?).
#include <windows.h>

#include <string>
#include <vector>

namespace zarn::dova {

class CurrentUserSecurity {
 public:
  CurrentUserSecurity();
  CurrentUserSecurity(const CurrentUserSecurity&) = delete;
  CurrentUserSecurity& operator=(const CurrentUserSecurity&) = delete;

  // False when the user's identity could not be read; attributes() is then null.
  bool valid() const { return valid_; }
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

  // The user SID of a process's token (empty when it cannot be read).
  static std::vector<BYTE> ProcessUserSid(HANDLE process);
  // True when the process runs as the same user as this one.
  static bool SameUser(DWORD pid);

 private:
  bool valid_ = false;
  std::vector<BYTE> sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace zarn::dova
