#!/usr/bin/env bash
# Builds Kilnbox and runs every test: the core and its sanitizer build, the fuzz targets,
# the page in Chromium, the real window under Xvfb, and the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)

# The program and its tests, with WebDriver support compiled in for the window tests.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILNBOX_WEBDRIVER=ON
cmake --build build -j "$jobs"

# The release program that scripts/run.sh starts (built here so that it stays buildable).
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j "$jobs" --target kilnbox

# The core again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKILNBOX_SANITIZE=ON -DKILNBOX_SHELL=OFF
cmake --build build-asan -j "$jobs"

# The fuzz targets, built with clang's libFuzzer.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILNBOX_FUZZ=ON \
  -DKILNBOX_SHELL=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs" --target fuzzers

# The window tests need a display and a session bus of their own.
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$jobs"

# The Windows build, cross-compiled and run under wine.
bash scripts/test-windows.sh
