#!/usr/bin/env bash
# Checks that every shipped 32-bit program and DLL loads on the oldest Windows
# it is meant for: each function in its import tables must exist in that
# version's system DLLs (newer ones are looked up at run time), and the PE
# header must declare that version.
#
#   tools/check-imports.sh [build dir]        (default build/i686)
#
# What a version offers is read from the mingw-w64 SDK headers, which declare
# each newer function only when _WIN32_WINNT asks for its version. DLLs found
# beside the programs (ours, or the vendor SDKs they ship with) are not
# system DLLs and are not checked.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/i686}
bin=$build/bin
cc=${ZARN_CHECK_CC:-i686-w64-mingw32-g++}

# Shipped file, the oldest Windows it loads on (_WIN32_WINNT), extra DLLs it may import.
shipped=(
  "zarn-video-render.exe 0x0600"
  "zarn-record-screen.exe 0x0600"
  "zarn-audio-recorder.exe 0x0600"
  "zarn-system-detect.exe 0x0600"
  "zarn-dova-addon.exe 0x0600"
  "QFFmpegRecord.dll 0x0600"
  "deskgrab_ddraw.dll 0x0600"
  # Desktop duplication: the screen recorder loads it on Windows 8 and later only.
  "deskgrab_dxgi.dll 0x0602 D3D11.DLL DXGI.DLL"
)
# System DLLs present since Vista whose functions the SDK headers declare by version.
versioned_dlls="KERNEL32.DLL USER32.DLL GDI32.DLL ADVAPI32.DLL SHELL32.DLL SHLWAPI.DLL OLE32.DLL OLEAUT32.DLL
  WINMM.DLL MSIMG32.DLL MSVFW32.DLL DBGHELP.DLL BCRYPT.DLL WS2_32.DLL PSAPI.DLL IPHLPAPI.DLL SETUPAPI.DLL CRYPT32.DLL
  VERSION.DLL WINHTTP.DLL SECUR32.DLL NORMALIZ.DLL WLDAP32.DLL COMCTL32.DLL IMM32.DLL UXTHEME.DLL DWMAPI.DLL
  POWRPROF.DLL PDH.DLL USERENV.DLL WTSAPI32.DLL IMAGEHLP.DLL DSOUND.DLL RPCRT4.DLL"
# System DLLs taken whole: the C runtime (mingw-w64 links the system msvcrt.dll)
# and GDI+ 1.0's flat API, the same on every version.
whole_dlls="MSVCRT.DLL GDIPLUS.DLL"

headers='
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <commctrl.h>
#include <dbghelp.h>
#include <vfw.h>
#include <objbase.h>
#include <oleauto.h>
#include <wincrypt.h>
#include <bcrypt.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <iphlpapi.h>
#include <setupapi.h>
#include <winhttp.h>
#include <security.h>
#include <winldap.h>
#include <uxtheme.h>
#include <dwmapi.h>
#include <powrprof.h>
#include <pdh.h>
#include <userenv.h>
#include <wtsapi32.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <aclapi.h>
#include <imagehlp.h>
#include <dsound.h>
#include <rpc.h>
'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every identifier the headers declare at a version, one a line, sorted.
declared() { # version
  local out="$work/declared-$1"
  if [ ! -f "$out" ]; then
    printf '#define SECURITY_WIN32\n%s' "$headers" |
      "$cc" -x c++ -E -P -D_WIN32_WINNT="$1" -DWINVER="$1" - 2>"$work/cpp-$1.err" |
      tr -c 'A-Za-z0-9_' '\n' | sort -u >"$out" ||
      { echo "check-imports: the SDK headers do not preprocess at $1" >&2; cat "$work/cpp-$1.err" >&2; exit 2; }
  fi
  echo "$out"
}

# "DLL function" per import of a PE (functions by name; ordinals as #n).
imports() { # file
  objdump -p "$1" | awk '
    /^\tDLL Name: / { dll = toupper($3); next }
    /^\tvma: / { next }
    dll != "" && /^\t[0-9a-f]+\t/ {
      n = split($0, f, /[ \t]+/)
      name = f[n]
      if (name ~ /^[0-9]+$/) name = "#" name
      print dll, name
      next
    }
    /^$/ { }
  '
}

# Ours, or a vendor SDK shipped beside the programs (the vendors' DLLs are not
# in the shipped build tree: they come with the SDKs).
vendor_dlls="AGORA_RTC_SDK.DLL BRANYCHATCORE.DLL ZEGOLIVEROOM.DLL TERNMEDIA.DLL ROBOTUSBWRAPPER.DLL"
local_dlls="$vendor_dlls $(cd "$bin" && ls | grep -i '\.dll$' | tr 'a-z' 'A-Z' | tr '\n' ' ')"
bad=0
checked=0
for entry in "${shipped[@]}"; do
  read -r file version extra <<<"$entry"
  pe="$bin/$file"
  if [ ! -f "$pe" ]; then
    echo "check-imports: missing $pe" >&2
    bad=1
    continue
  fi
  major=$((version >> 8))
  minor=$((version & 255))
  for field in MajorOSystemVersion MajorSubsystemVersion; do
    got=$(objdump -p "$pe" | awk -v f="$field" '$1 == f { print $2 }')
    if [ "$got" != "$major" ]; then
      echo "check-imports: $file declares $field $got, not $major (Windows $version)" >&2
      bad=1
    fi
  done
  for field in MinorOSystemVersion MinorSubsystemVersion; do
    got=$(objdump -p "$pe" | awk -v f="$field" '$1 == f { print $2 }')
    # The DLLs for a newer Windows still declare the programs' version.
    if [ "$got" != 0 ] && [ "$got" != "$minor" ]; then
      echo "check-imports: $file declares $field $got" >&2
      bad=1
    fi
  done
  ids=$(declared "$version")
  n=$(imports "$pe" | awk -v file="$file" -v version="$version" -v ids="$ids" -v local_dlls="$local_dlls" \
        -v versioned="$versioned_dlls" -v whole="$whole_dlls $extra" '
    BEGIN {
      while ((getline id < ids) > 0) declared[id] = 1
      split(local_dlls, a); for (i in a) skip[a[i]] = 1
      split(whole, a); for (i in a) skip[a[i]] = 1
      split(versioned, a); for (i in a) system_dll[a[i]] = 1
    }
    {
      count++
      dll = $1; fn = $2
      if (dll in skip) next
      if (!(dll in system_dll)) {
        printf "check-imports: %s imports %s!%s: not a system DLL of Windows %s\n", file, dll, fn, version > "/dev/stderr"
        failed = 1
      } else if (!(fn in declared)) {
        printf "check-imports: %s imports %s!%s, which Windows %s does not have\n", file, dll, fn, version > "/dev/stderr"
        failed = 1
      }
    }
    END { print count + 0; exit failed }') || bad=1
  checked=$((checked + ${n:-0}))
done
if [ "$bad" = 0 ]; then echo "check-imports: $checked imports of ${#shipped[@]} files load on their Windows" >&2; fi
exit "$bad"
