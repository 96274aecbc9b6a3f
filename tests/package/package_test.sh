#!/usr/bin/env bash
# Tries the Debian packages in a throw-away copy of this machine, never on the
# machine itself: an overlay over / (its changes kept in a private tmpfs, in a
# private mount namespace) booted as a container with systemd as PID 1 and
# its own loopback-only network. There tests/package/installed_checks.sh
# installs the packages, drives the stock Postfix through the milter, and
# upgrades and purges them. lintian runs here, on the .deb files.
#
# Usage: tests/package/package_test.sh [DEB_FOLDER]   (default build/deb)
# RURIZUVOD_OLD_DEBS=FOLDER adds an upgrade from the packages in FOLDER;
# RURIZUVOD_SENDMAIL=1 fetches Sendmail (network) and tries its recipe too.
# Needs root and systemd-nspawn (scripts/install-deps installs it); without
# them it says why and does nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

# The host's rurizuvod packages and folders, as they are before and after.
host_state() {
  dpkg-query -W -f='${Package} ${Status} ${Version}\n' rurizuvod librurizuvod-filter3 \
    librurizuvod-filter-dev 2>/dev/null || true
  # Names, modes and owners only: a milter running on the host may rewrite
  # its store or spool a message meanwhile.
  local folder depth
  for folder in /var/lib/rurizuvod:1 /var/spool/rurizuvod:0 /var/spool/postfix/rurizuvod:0; do
    depth=${folder#*:}
    folder=${folder%:*}
    if [ -e "$folder" ]; then
      find "$folder" -maxdepth "$depth" -printf '%p %m %u %g\n' 2>/dev/null | sort
    else
      echo "$folder absent"
    fi
  done
}

# Runs in the private mount namespace: builds the overlay, boots it, runs the
# checks inside, stops it. The namespace takes every mount with it on exit.
in_namespace() {
  local debs=$1 work=$2
  mount -t tmpfs -o size=3g,mode=0755 rurizuvod-package "$work"
  mkdir "$work/upper" "$work/work" "$work/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root"

  # Sendmail's packages, fetched now: the container has no network.
  if [ "${RURIZUVOD_SENDMAIL:-}" = 1 ]; then
    mount -t proc proc "$work/root/proc"
    chroot "$work/root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --download-only sendmail \
      > "$work/sendmail-download.log" 2>&1 || { cat "$work/sendmail-download.log"; umount "$work/root/proc"; return 1; }
    umount "$work/root/proc"
  fi

  local args=(--quiet --boot --directory="$work/root" --machine="rurizuvod-package-$$"
              --link-journal=no --private-network
              --bind-ro="$repo:/srv/rurizuvod-src" --bind-ro="$debs:/srv/rurizuvod-debs")
  # Packages of an earlier release to upgrade from, when given.
  if [ -n "${RURIZUVOD_OLD_DEBS:-}" ]; then args+=(--bind-ro="$RURIZUVOD_OLD_DEBS:/srv/rurizuvod-old-debs"); fi
  # Without systemd on the host nothing can register the container or give
  # it a unit of its own: it stays in this process's control group.
  [ -d /run/systemd/system ] || args+=(--register=no --keep-unit)
  systemd-nspawn "${args[@]}" < /dev/null > "$work/console.log" 2>&1 &
  nspawn=$!
  leader=""
  # However this ends, nothing of the container outlives it: killing its PID 1
  # ends every process in its PID namespace.
  # (Both are cleared once the container is gone, so no reused pid is hit.)
  trap 'if [ -n "$leader" ]; then kill -KILL "$leader" 2> /dev/null || true; fi
        if [ -n "$nspawn" ]; then kill -KILL "$nspawn" 2> /dev/null || true; fi' EXIT

  # The container's PID 1 is the child of systemd-nspawn.
  local tries=0
  while [ -z "$leader" ]; do
    leader=$(ps -o pid= --ppid "$nspawn" | head -1 | tr -d ' ' || true)
    if [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" != systemd ]; then leader=""; fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$nspawn" 2>/dev/null; then
      cat "$work/console.log"
      echo "package test: the container did not boot" >&2
      return 1
    fi
    sleep 0.1
  done
  inside() {
    nsenter --target "$leader" --mount --uts --ipc --net --pid --root --wd -- \
      env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
  }
  local status=0 state=""
  # "degraded" is fine: services of the host that fail in a container.
  tries=0
  until [ "$state" = running ] || [ "$state" = degraded ]; do
    state=$(inside systemctl is-system-running 2> /dev/null || true)
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "package test: the container's systemd did not finish booting ($state)" >&2
      break
    fi
    sleep 0.2
  done
  inside bash /srv/rurizuvod-src/tests/package/installed_checks.sh || status=$?
  if [ "$status" -eq 0 ] && [ "${RURIZUVOD_SENDMAIL:-}" = 1 ]; then
    inside bash /srv/rurizuvod-src/tests/package/sendmail_checks.sh || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "--- the container's journal, last lines" >&2
    inside journalctl --no-pager | tail -n 60 >&2 || true
  fi
  inside systemctl poweroff --no-block > /dev/null 2>&1 || kill -TERM "$nspawn" 2>/dev/null || true
  local waited=0
  while kill -0 "$nspawn" 2>/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$nspawn" 2>/dev/null; then kill -KILL "$leader" "$nspawn" 2>/dev/null || true; fi
  wait "$nspawn" 2>/dev/null || true
  leader=""
  nspawn=""
  return "$status"
}

if [ "${1:-}" = "--in-namespace" ]; then
  in_namespace "$2" "$3"
  exit
fi

debs=$(cd "${1:-$repo/build/deb}" && pwd)
ls "$debs"/rurizuvod_*.deb "$debs"/librurizuvod-filter3_*.deb "$debs"/librurizuvod-filter-dev_*.deb > /dev/null

lintian --fail-on error,warning "$debs"/*.deb

if [ "$(id -u)" -ne 0 ]; then
  echo "Debian package: SKIPPED the install test: it boots a throw-away container, which needs root"
  exit 0
fi
if ! command -v systemd-nspawn > /dev/null; then
  echo "Debian package: SKIPPED the install test: systemd-nspawn is missing (scripts/install-deps installs systemd-container)"
  exit 0
fi
# The overlay copies / alone: a machine whose /usr or /var is a file system of
# its own would boot a copy without them.
for folder in /usr /var /var/lib /var/spool /etc; do
  if [ "$(stat -c %d "$folder")" != "$(stat -c %d /)" ]; then
    echo "Debian package: SKIPPED the install test: $folder is not on the root file system"
    exit 0
  fi
done

before=$(host_state)
work=$(mktemp -d /tmp/rurizuvod-package.XXXXXX)
status=0
unshare --mount --propagation private "$0" --in-namespace "$debs" "$work" || status=$?
rmdir "$work"
after=$(host_state)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  echo "package test: the host's rurizuvod packages or folders changed" >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
echo "Debian packages: linted, then installed, tried with the stock Postfix, upgraded and purged in a container"
