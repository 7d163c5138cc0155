#!/bin/bash
# check_layers.sh <build dir> <probe>|<header>...
# Builds the control (it must compile) and each probe (its include must be
# refused because the header is not on its include path).
set -u
build=$1
shift
fail=0
if ! out=$(cmake --build "$build" --target layering_control 2>&1); then
  echo "control does not compile:"
  echo "$out"
  exit 1
fi
for entry in "$@"; do
  name=${entry%%|*}
  header=${entry#*|}
  if out=$(cmake --build "$build" --target "layering_$name" 2>&1); then
    echo "FAIL $name: $header compiled"
    fail=1
  elif grep -qF "$header: No such file or directory" <<<"$out"; then
    echo "ok   $name: $header refused"
  else
    echo "FAIL $name: failed for another reason:"
    echo "$out"
    fail=1
  fi
done
exit $fail
