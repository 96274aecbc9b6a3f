# Sourced by the peer benchmarks: fetches a missing corpus into $corpus and
# installs bogofilter and /usr/bin/time when they are missing. Needs $repo
# and $corpus set. need_accuracy_peers installs what bench/peers.sh also
# compares against: SpamAssassin (sa-learn and its Perl modules) and bsfilter
# with the QDBM store for Ruby (its default SDBM store loses most of its
# probability table on a corpus of this size).
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
install_package() {  # Debian package
  echo "Installing $1"
  as_root apt-get install -y -qq "$1" >/dev/null 2>&1 ||
    { as_root apt-get update -qq && as_root apt-get install -y -qq "$1" >/dev/null; }
}
need_package() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return
  install_package "$2"
}
need_accuracy_peers() {
  need_package sa-learn spamassassin
  need_package bsfilter bsfilter
  ruby -e "require %q(depot)" >/dev/null 2>&1 || install_package ruby-qdbm
}

[ -f "$corpus/.complete" ] || bash "${GET_CORPUS:-$repo/tools/get-corpus.sh}" "$corpus"
need_package bogofilter bogofilter
[ -x /usr/bin/time ] || need_package /usr/bin/time time
