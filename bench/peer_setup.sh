# Sourced by the peer benchmarks: fetches a missing corpus into $corpus and
# installs bogofilter and /usr/bin/time when they are missing. Needs $repo
# and $corpus set.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
need_package() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  echo "Installing $2"
  as_root apt-get install -y -qq "$2" >/dev/null 2>&1 ||
    { as_root apt-get update -qq && as_root apt-get install -y -qq "$2" >/dev/null; }
}

[ -f "$corpus/.complete" ] || bash "${GET_CORPUS:-$repo/tools/get-corpus.sh}" "$corpus"
need_package bogofilter bogofilter
[ -x /usr/bin/time ] || need_package /usr/bin/time time
