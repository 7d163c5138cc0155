#!/usr/bin/env bash
# Each capture library exports exactly its factory, undecorated: the screen
# recorder resolves it by that name. Checks the x86_64 build here and the
# shipped i686 build beside it when that tree exists.
set -u
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
dirs=("$ZARN_BIN")
i686_bin="$ZARN_BIN/../../i686/bin"
[ -d "$i686_bin" ] && dirs+=("$i686_bin")
bad=0
for dir in "${dirs[@]}"; do
  for pair in deskgrab_dxgi.dll:CreateDeskgrabDxgi deskgrab_ddraw.dll:CreateDeskgrabDDraw; do
    dll="$dir/${pair%%:*}"
    want="${pair##*:}"
    if [ ! -f "$dll" ]; then echo "missing: $dll"; bad=1; continue; fi
    names=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
    if [ "$names" != "$want" ]; then
      echo "$dll exports [$names], want [$want]"
      bad=1
    else
      echo "ok: $dll exports $want"
    fi
  done
done
exit $bad
