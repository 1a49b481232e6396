#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit and the 32-bit tree and runs the whole
# test suite: every test in the 64-bit build, the unit tests (label "unit": all but the
# corpus decoding tests) in the 32-bit build; then the sanitizer checks (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --m32
jobs=4
[ -n "${CI:-}" ] && jobs=$(nproc)
ctest --test-dir build --output-on-failure -j"$jobs"
ctest --test-dir build-m32 --output-on-failure -j"$jobs" -L unit
QB_JOBS=$jobs ./scripts/sanitize.sh
