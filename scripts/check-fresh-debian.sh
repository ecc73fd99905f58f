#!/usr/bin/env bash
# Tries the README's two commands as a newcomer meets them: in a fresh Debian 12 (bookworm) root
# made with `debootstrap --variant=minbase` from the archive that apt uses here, with only git,
# ca-certificates and sudo added, the checkout's main branch cloned into it, and each command run
# as root with a plain environment (HOME, TERM and PATH only, so no LANG and no Node.js but
# Debian's). scripts/run.sh runs until its window shows the page, which is then photographed;
# scripts/test.sh runs to its end. The time, disk and packages each command took go to a report.
#
#   sudo bash scripts/check-fresh-debian.sh [folder]     (default: /var/tmp/kilnbox-fresh)
#
# Needs root, the network (the Debian archive and the npm registry) and some 15 GB; CI does not
# run it. The folder is made anew; it is left in place afterwards, with everything unmounted, and
# holds report.txt, run.log, test.log and window.png.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/.." && pwd)
base=${1:-/var/tmp/kilnbox-fresh}
target="$base/root"
plain_env=(env -i HOME=/root TERM=xterm PATH=/usr/sbin:/usr/bin:/sbin:/bin)
say() { printf '==> %s\n' "$*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap

# The Debian archive that apt uses here, from either form of sources list.
mirror=$(
  { grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}'
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '{print $2}'
  } | grep -m1 '/debian/\?$' || true)
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null || true
  done
}
trap unmount_all EXIT
mount_into() {
  mkdir -p "$target$2"
  mount "${@:3}" "$1" "$target$2"
  mounted+=("$target$2")
}
in_root() { chroot "$target" "${plain_env[@]}" "$@"; }
used_mib() { du -sxm "$target" | cut -f1; }
package_count() { in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'; }

if mountpoint -q "$target/proc" 2>/dev/null; then
  echo "$0: $target is still mounted from an earlier run" >&2
  exit 1
fi
rm -rf "$base"
mkdir -p "$base"
report="$base/report.txt"

say "Making a fresh bookworm root in $target from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$base/debootstrap.log"
cp /etc/resolv.conf "$target/etc/resolv.conf"
# The machine's npm settings and the certificates it needs for HTTPS, as a user's machine has.
for file in /root/.npmrc /etc/npmrc /usr/etc/npmrc; do
  if [ -f "$file" ]; then mkdir -p "$target$(dirname "$file")" && cp "$file" "$target$file"; fi
done
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$target/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/"
fi
mount_into proc /proc -t proc
mount_into /sys /sys --rbind
mount_into /dev /dev --rbind
mount_into tmpfs /tmp -t tmpfs

say "Adding git, ca-certificates and sudo"
in_root apt-get update >"$base/base-packages.log"
in_root apt-get install -y --no-install-recommends git ca-certificates sudo >>"$base/base-packages.log"
in_root update-ca-certificates >>"$base/base-packages.log"
git clone --quiet --branch main "file://$checkout" "$target/root/kilnbox"
git -C "$target/root/kilnbox" log -1 --format='checked out %h %s'
{
  echo "fresh root: $(used_mib) MiB, $(package_count) packages"
  echo "sets: $(for s in program python venv tests; do
    printf '%s %s, ' "$s" "$(awk -v set="[$s]" '/^\[/ {inside = ($0 == set); next}
      inside && !/^[[:space:]]*(#|$)/' "$checkout/scripts/debian-packages.txt" | wc -l)"; done)"
} >"$report"

# run.sh, in the background: its window is photographed once the page has had time to show.
say "Running scripts/run.sh there (log: $base/run.log)"
before=$(used_mib) packages_before=$(package_count) start=$SECONDS
setsid chroot "$target" "${plain_env[@]}" bash -c 'cd /root/kilnbox && exec bash scripts/run.sh' \
  >"$base/run.log" 2>&1 &
run_pid=$!
program_pid=
until [ -n "$program_pid" ]; do
  if ! kill -0 "$run_pid" 2>/dev/null; then
    echo "$0: scripts/run.sh ended before starting the program; see $base/run.log" >&2
    exit 1
  fi
  sleep 2
  for pid in $(pgrep -f '^\./build-release/src/kilnbox' || true); do
    [ "$(readlink "/proc/$pid/root")" = "$target" ] && program_pid=$pid
  done
done
display=$(tr '\0' '\n' <"/proc/$program_pid/environ" | sed -n 's/^DISPLAY=//p')
started=$((SECONDS - start))
sleep 30
in_root import -display "$display" -window root /tmp/window.png
cp "$target/tmp/window.png" "$base/window.png"
kill -INT -- "-$run_pid" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true
{
  echo "run.sh: program started after $started s; $(($(used_mib) - before)) MiB and" \
    "$(($(package_count) - packages_before)) packages added"
  grep '^==> ' "$base/run.log" | sed 's/^/  /'
} >>"$report"

say "Running scripts/test.sh there (log: $base/test.log)"
before=$(used_mib) packages_before=$(package_count) start=$SECONDS
status=0
in_root bash -c 'cd /root/kilnbox && bash scripts/test.sh' >"$base/test.log" 2>&1 || status=$?
{
  echo "test.sh: exit status $status after $((SECONDS - start)) s; $(($(used_mib) - before)) MiB" \
    "and $(($(package_count) - packages_before)) packages added"
  sed -n '/^==> Summary$/,$p' "$base/test.log" | sed 's/^/  /'
} >>"$report"

cat "$report"
say "The window as run.sh showed it: $base/window.png"
exit "$status"
