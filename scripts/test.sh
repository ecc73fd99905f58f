#!/usr/bin/env bash
# Builds Kilnbox and runs every test: the program and its tests with WebDriver support (units,
# the page in Chromium, the real window under Xvfb), the release program, the core under the
# sanitizers, the fuzz targets, and the Windows build under wine. Every stage runs even when an
# earlier one failed; a summary line per stage ends the output, and the exit status is non-zero
# when any stage failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

if ! bash scripts/setup.sh program tests; then
  echo "test.sh: the set-up failed, so no stage can run" >&2
  exit 1
fi

# The tests' texts and file names are UTF-8 (Chinese window titles, folder names): where the
# environment sets no UTF-8 locale, C.UTF-8, which every Debian has, stands in.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

# The program and its tests, with WebDriver support compiled in for the window tests, which
# need a display and a session bus of their own.
stage_webdriver() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILNBOX_WEBDRIVER=ON
  cmake --build build -j "$jobs"
  bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j "$jobs"
}

# The release program as scripts/run.sh builds it: without tests, GoogleTest or Node.js.
stage_release() {
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build-release -j "$jobs" --target kilnbox
}

# The core again under AddressSanitizer and UndefinedBehaviorSanitizer.
stage_sanitizers() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKILNBOX_SANITIZE=ON \
    -DKILNBOX_SHELL=OFF
  cmake --build build-asan -j "$jobs"
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# The fuzz targets, built with clang's libFuzzer and run for a bounded time each.
stage_fuzz() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILNBOX_FUZZ=ON \
    -DKILNBOX_SHELL=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$jobs"
}

# The Windows build, cross-compiled and run under wine.
stage_windows() {
  bash scripts/test-windows.sh
}

summary=()
failed=0
# Runs one stage in a shell of its own that stops at the stage's first failing command.
run_stage() {
  local title=$1 function=$2 start=$SECONDS status
  printf '\n==> %s\n' "$title"
  (set -e; "$function")
  status=$?
  local line
  line=$(printf '%-4s %s (%d s)' "$([ $status -eq 0 ] && echo ok || echo FAIL)" "$title" \
    $((SECONDS - start)))
  summary+=("$line")
  [ $status -eq 0 ] || failed=1
}

run_stage "program and tests, WebDriver build (units, page, window)" stage_webdriver
run_stage "release program" stage_release
run_stage "sanitizer build and tests" stage_sanitizers
run_stage "fuzz targets" stage_fuzz
run_stage "Windows build under wine" stage_windows

printf '\n==> Summary\n'
printf '%s\n' "${summary[@]}"
exit $failed
