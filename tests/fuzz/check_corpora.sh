#!/usr/bin/env bash
# Every fuzz target tests/fuzz/fuzz_NAME.cpp ships a seed corpus tests/fuzz/corpus/NAME/ with at least
# one file: `./run fuzz NAME SECONDS` starts from it. Prints each target without one and fails.
set -euo pipefail
dir="${1:?usage: check_corpora.sh TESTS_FUZZ_DIR}"
missing=0
for target in "$dir"/fuzz_*.cpp; do
  name="$(basename "$target" .cpp)"
  name="${name#fuzz_}"
  if [ -z "$(ls -A "$dir/corpus/$name" 2>/dev/null)" ]; then
    echo "fuzz target $name has no seed corpus in tests/fuzz/corpus/$name/" >&2
    missing=1
  fi
done
exit "$missing"
