#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing) and configures and builds
# the tree in build/ (and, with --m32, the 32-bit tree in build-m32/).
set -euo pipefail
cd "$(dirname "$0")/.."

m32=0
[ "${1:-}" = "--m32" ] && m32=1

need=()
for p in g++ cmake ninja-build binutils libgtest-dev libgmock-dev googletest libbenchmark-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ "$m32" = 1 ]; then
  dpkg -s g++-multilib >/dev/null 2>&1 || need+=(g++-multilib)
fi
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# Several engineers share a machine: four jobs unless CI runs alone.
jobs=4
[ -n "${CI:-}" ] && jobs=$(nproc)
export QB_JOBS=$jobs

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j"$jobs"
if [ "$m32" = 1 ]; then
  cmake -S . -B build-m32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_M32=ON >/dev/null
  ninja -C build-m32 -j"$jobs"
fi
