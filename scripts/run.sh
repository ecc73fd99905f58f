#!/usr/bin/env bash
# Builds the Kilnbox program and starts it; under Xvfb when there is no display. Kilnbox packages
# with the `python` and `pyinstaller` it finds on PATH, so this also makes sure there are both:
# Debian's python-is-python3 where no `python` is on PATH, and, where no PyInstaller 6.5 or later
# is, a virtual environment of the checkout's own (.venv/) that is put first on PATH. A Python
# environment of the user's own is never changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
venv="$root/.venv"
say() { printf '==> %s\n' "$*"; }

# True when the `pyinstaller` on PATH answers a version of 6.5 or later.
pyinstaller_ok() {
  local version
  version=$(timeout 60 pyinstaller -v 2>/dev/null) || return 1
  [[ $version =~ ([0-9]+)\.([0-9]+) ]] || return 1
  local major=$((10#${BASH_REMATCH[1]})) minor=$((10#${BASH_REMATCH[2]}))
  ((major > 6 || (major == 6 && minor >= 5)))
}

# Creates .venv/ and tries to install PyInstaller into it, for at most five minutes.
install_pyinstaller() {
  if ! python3 -c 'import ensurepip, venv' >/dev/null 2>&1; then
    say "Installing Debian's python3-venv for the checkout's own Python environment"
    bash scripts/setup.sh venv
  fi
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  say "Installing PyInstaller 6.5 or later into .venv/ (your own Python stays untouched)"
  local command="$venv/bin/python -m pip install \"pyinstaller>=6.5\""
  if timeout 300 "$venv/bin/python" -m pip install --disable-pip-version-check --quiet \
      --retries 1 --timeout 20 "pyinstaller>=6.5" >"$venv/pip.log" 2>&1; then
    return 0
  fi
  say "PyInstaller could not be installed (package index out of reach? see .venv/pip.log);" \
      "Kilnbox starts without it. To install it later: $command"
  return 1
}

say "Installing the Debian packages that building and running Kilnbox needs, where missing"
bash scripts/setup.sh program
if ! command -v python >/dev/null 2>&1; then
  say "Installing Debian's python-is-python3: Kilnbox asks \`python\` for its version"
  bash scripts/setup.sh python
fi

if [ -x "$venv/bin/pyinstaller" ] && PATH="$venv/bin:$PATH" pyinstaller_ok; then
  export PATH="$venv/bin:$PATH"
elif ! pyinstaller_ok; then
  if install_pyinstaller; then export PATH="$venv/bin:$PATH"; fi
fi

say "Building the program in build-release/"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target kilnbox

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  say "Starting Kilnbox"
  exec ./build-release/src/kilnbox
fi
say "Starting Kilnbox on a virtual display (Xvfb), as this machine has no display of its own;" \
    "the window is not seen here. Press Ctrl-C to end it."
exec bash scripts/with-display.sh ./build-release/src/kilnbox
