#!/usr/bin/env bash
# Installs the named sets of scripts/debian-packages.txt on a Debian 12 machine, where missing:
#   bash scripts/setup.sh program          what building and running the program needs
#   bash scripts/setup.sh program tests    and what the tests add, with their npm packages
# Safe to run again: what is already installed is skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
list="$here/debian-packages.txt"

if [ $# -eq 0 ]; then
  echo "usage: $0 set..." >&2
  exit 2
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The packages of one set: the lines between its "[name]" and the next set, without comments.
packages_of() {
  local set=$1
  grep -q "^\[$set\]\$" "$list" || { echo "no set [$set] in $list" >&2; return 1; }
  awk -v set="[$set]" '
    /^\[/ { inside = ($0 == set); next }
    inside && !/^[[:space:]]*(#|$)/ { print $1 }' "$list"
}

wanted=()
for set in "$@"; do
  packages_of "$set" >/dev/null
  mapfile -t -O "${#wanted[@]}" wanted < <(packages_of "$set")
done
# Node.js may come from another packaging; Debian's is installed only where there is none.
if [[ " $* " == *" tests "* ]]; then
  command -v node >/dev/null 2>&1 || wanted+=(nodejs)
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page tests' packages from the npm registry, as the lock file pins them. An engine that
# the pinned packages do not support is an error here, not a puzzle in the first test.
if [[ " $* " == *" tests "* ]]; then
  (cd "$root/tests/page" && npm ci --engine-strict --no-audit --no-fund)
fi
