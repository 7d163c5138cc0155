#!/usr/bin/env bash
# zarn-video-render exports IZARN_AI under the names the Windows compiler
# (clang in MSVC mode) makes of FaceAi/IZARN_AI.h: the program's .def of each
# target names exactly those, and the built program exports exactly the .def's
# names, in name order from ordinal 1: this tree's program, or with
# ZARN_SHIPPED_BIN set, the shipped i686 program.
set -u
src=${ZARN_SOURCE:?}
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The members defined here, so the compiler emits every name, the table's too.
cat > "$work/members.cpp" <<'CPP'
#define ZARN_AI_CLASS
#include "FaceAi/IZARN_AI.h"
IZARN_AI::IZARN_AI() noexcept {}
IZARN_AI::IZARN_AI(const IZARN_AI&) noexcept {}
IZARN_AI::IZARN_AI(IZARN_AI&&) noexcept {}
IZARN_AI& IZARN_AI::operator=(const IZARN_AI&) noexcept { return *this; }
IZARN_AI& IZARN_AI::operator=(IZARN_AI&&) noexcept { return *this; }
CPP
bad=0
for arch in x86_64 i686; do
  def="$src/apps/zarn-video-render-$arch.def"
  from_def=$(sed -n 's/^[[:space:]]*\(?[^[:space:]]*\).*/\1/p' "$def" | LC_ALL=C sort | tr '\n' ' ')
  clang --target=$arch-pc-windows-msvc -std=c++17 -fno-exceptions -fno-rtti -I"$src/tests/support/msvc-probe/include" \
    -I"$src" -c "$work/members.cpp" -o "$work/members-$arch.obj" || { echo "$arch: clang failed"; bad=1; continue; }
  from_clang=$(llvm-nm "$work/members-$arch.obj" | awk '$2 ~ /^[TR]$/ && $3 ~ /IZARN_AI/ {print $3}' | LC_ALL=C sort \
               | tr '\n' ' ')
  if [ "$from_def" != "$from_clang" ]; then
    echo "$arch: the .def names [$from_def], the Windows compiler makes [$from_clang]"; bad=1
  else
    echo "ok: $arch .def names what the Windows compiler makes: $from_def"
  fi
  if [ -n "${ZARN_SHIPPED_BIN:-}" ]; then
    [ $arch = i686 ] || continue
    exe="$ZARN_SHIPPED_BIN/zarn-video-render.exe"
    [ -f "$ZARN_SHIPPED_BIN/../.built" ] || { echo "the shipped tree is not whole: no $ZARN_SHIPPED_BIN/../.built"; bad=1; continue; }
  else
    [ $arch = x86_64 ] || continue
    exe="$ZARN_BIN/zarn-video-render.exe"
  fi
  table=$("$objdump" -p "$exe")
  exported=$(echo "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' \
             | tr '\n' ' ')
  base=$(echo "$table" | sed -n 's/^Ordinal Base\s*//p' | head -1)
  if [ "$exported" != "$from_def" ] || [ "$base" != "1" ]; then
    echo "$exe exports [$exported] from ordinal base [$base], want [$from_def] from 1"; bad=1
  else
    echo "ok: $exe exports them"
  fi
done
exit $bad
