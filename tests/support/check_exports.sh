#!/usr/bin/env bash
# A library's (or program's) export table holds exactly the names given, in
# this order (the alphabetical order that gives them ordinals 1, 2, ... from a
# base of 1): callers resolve them by name. Checks the x86_64 build here, or,
# with ZARN_SHIPPED_BIN set, the shipped i686 build; the shipped tree has no
# stand-ins, so there the programs' imports from the library must be among
# those names.
#   check_exports.sh LIB.dll:Name1,Name2 ...
set -u
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
dir=$ZARN_BIN
shipped=0
if [ -n "${ZARN_SHIPPED_BIN:-}" ]; then
  dir=$ZARN_SHIPPED_BIN
  shipped=1
  # A tree still building would be checked half made.
  [ -f "$dir/../.built" ] || { echo "the shipped tree is not whole: no $dir/../.built"; exit 1; }
fi
bad=0
for pair in "$@"; do
  dll="$dir/${pair%%:*}"
  want=$(echo "${pair##*:}" | tr ',' ' ')
  if [ ! -f "$dll" ] && [ $shipped = 1 ]; then
    lib=${pair%%:*}
    imported=$(for exe in "$dir"/*.exe; do "$objdump" -p "$exe"; done \
               | awk -v lib="$lib" '/DLL Name:/ {on = ($3 == lib)} on && /^\t[0-9a-f]+\t/ {print $3}' | sort -u)
    if [ -z "$imported" ]; then echo "no program imports $lib"; bad=1; continue; fi
    for name in $imported; do
      case " $want " in *" $name "*) ;; *) echo "$lib: a program imports [$name], not one of [$want]"; bad=1 ;; esac
    done
    echo "ok: programs import from $lib only $(echo $imported)"
    continue
  fi
  if [ ! -f "$dll" ]; then echo "missing: $dll"; bad=1; continue; fi
  table=$("$objdump" -p "$dll")
  names=$(echo "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
          | sed -n 's/^\s*\[ *[0-9]*\] //p' | tr '\n' ' ' | sed 's/ $//')
  base=$(echo "$table" | sed -n 's/^Ordinal Base\s*//p' | head -1)
  if [ "$names" != "$want" ] || [ "$base" != "1" ]; then
    echo "$dll exports [$names] from ordinal base [$base], want [$want] from 1"
    bad=1
  else
    echo "ok: $dll exports $want"
  fi
done
exit $bad
