#!/usr/bin/env bash
# A library's (or program's) export table holds exactly the names given, in
# this order (the alphabetical order that gives them ordinals 1, 2, ... from a
# base of 1): callers resolve them by name. Checks the x86_64 build here and
# the shipped i686 build beside it when that tree exists; the shipped tree has
# no stand-ins, so there the programs' imports from the library must be among
# those names.
#   check_exports.sh LIB.dll:Name1,Name2 ...
set -u
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
dirs=("$ZARN_BIN")
i686_bin="$ZARN_BIN/../../i686/bin"
# Only a whole shipped tree (it may still be building beside the tests).
[ -f "$i686_bin/../.built" ] && dirs+=("$i686_bin")
bad=0
for dir in "${dirs[@]}"; do
  for pair in "$@"; do
    dll="$dir/${pair%%:*}"
    want=$(echo "${pair##*:}" | tr ',' ' ')
    if [ ! -f "$dll" ] && [ "$dir" = "$i686_bin" ]; then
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
done
exit $bad
