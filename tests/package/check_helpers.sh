# Sourced by the checks that run inside the package test's Debian 12: how a
# check fails, says where it is, and waits for something to come up.

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}
step() { echo "package test: $(date +%T) $*"; }

# wait_for SECONDS WHAT COMMAND...: polls COMMAND every 0.2 s.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" > /dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what (waited $seconds s)"
    sleep 0.2
  done
}
