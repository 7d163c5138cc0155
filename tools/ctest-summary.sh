#!/usr/bin/env bash
# One closing line for several CTest runs: "tests: N passed, N failed".
# Fails when a log holds no CTest summary (that run did not finish).
#   ctest-summary.sh LOG...
passed=0 failed=0 rc=0
for log in "$@"; do
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo "no CTest summary in $log" >&2
    rc=1
    continue
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
  passed=$((passed + t - f))
  failed=$((failed + f))
done
echo "tests: $passed passed, $failed failed"
exit $rc
