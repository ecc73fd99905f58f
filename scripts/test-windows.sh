#!/usr/bin/env bash
# Cross-builds Kilnbox for Windows with mingw-w64, runs its tests under wine (no display
# needed: the tests are console programs) and checks the executable's resources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${KILNBOX_JOBS:-$(nproc)}

# A prefix of our own under /tmp, quiet, without the Mono and Gecko installers.
export WINEPREFIX=${KILNBOX_WINEPREFIX:-/tmp/kilnbox-wine-$(id -u)}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A persistent server, started with its streams away from ours so that nothing waits on it,
# and the prefix booted once; otherwise every test program would start a server of its own.
timeout 60 wineserver -p </dev/null >/dev/null 2>&1 || true  # already running is fine
trap 'timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
timeout 300 wineboot -i </dev/null >/dev/null 2>&1

# The build runs the test programs under wine to list their tests.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
timeout 1800 cmake --build build-win -j "$jobs"

# Every test program runs under wine's 64-bit loader; the resource check runs on this side.
timeout 600 ctest --test-dir build-win --output-on-failure --timeout 120 -j "$jobs"
