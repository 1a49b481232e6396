#!/usr/bin/env bash
# Installs the Debian packages a build needs (when missing) and configures and builds the
# tree in build/:
#   scripts/setup.sh            everything: library, host program, tests, benchmarks
#   scripts/setup.sh --m32      the same, and the 32-bit tree in build-m32/
#   scripts/setup.sh --decoder  only the library and the host program (what decoding needs)
# Progress goes to the terminal; nothing is hidden.
set -euo pipefail
cd "$(dirname "$0")/.."

m32=0
decoder_only=0
for arg in "$@"; do
  case "$arg" in
    --m32) m32=1 ;;
    --decoder) decoder_only=1 ;;
    *) echo "setup.sh: unknown argument '$arg' (allowed: --m32, --decoder)" >&2; exit 2 ;;
  esac
done

packages=(g++ cmake ninja-build binutils)
[ "$decoder_only" = 0 ] && packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev)
[ "$m32" = 1 ] && packages+=(g++-multilib)
need=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "setup: installing Debian packages: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# Several engineers share a machine: four jobs unless CI runs alone.
jobs=4
[ -n "${CI:-}" ] && jobs=$(nproc)
export QB_JOBS=$jobs

# configure DIR [cmake options...]: quiet unless it fails.
configure() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

if [ "$decoder_only" = 1 ]; then
  # A tree configured before keeps its options (a full tree stays full); a new one leaves
  # tests and benchmarks out, so it needs no test packages.
  if [ -f build/CMakeCache.txt ]; then
    configure build
  else
    echo "setup: configuring build/ for the library and the host program"
    configure build -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF
  fi
  echo "setup: building libQBH264Vid.so and qbh264dec in build/"
  ninja -C build -j"$jobs" QBH264Vid qbh264dec
  exit 0
fi

echo "setup: building everything in build/ (library, host program, tests, benchmarks)"
configure build -DQB_BUILD_TESTS=ON -DQB_BUILD_BENCH=ON
ninja -C build -j"$jobs"
if [ "$m32" = 1 ]; then
  echo "setup: building the 32-bit tree in build-m32/"
  configure build-m32 -DQB_M32=ON -DQB_BUILD_TESTS=ON
  ninja -C build-m32 -j"$jobs"
fi
