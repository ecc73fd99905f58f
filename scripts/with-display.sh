#!/usr/bin/env bash
# Runs a command with a virtual X display and a private session bus.
set -euo pipefail
display=${KILNBOX_TEST_DISPLAY:-:97}
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY=$display
dbus-run-session -- "$@"
