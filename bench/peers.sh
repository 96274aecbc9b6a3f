#!/usr/bin/env bash
# Side-by-side accuracy and speed: rurizuvod against bogofilter, the Bayes
# classifier of SpamAssassin alone (sa-learn, and a configuration that loads
# no other rule) and bsfilter, all trained and scored on the same mail.
#
# Splits of the public corpus (names in CORPUS/all tell each message's
# origin: spam-1, spam-2, easy-ham-1, easy-ham-2, hard-ham-1):
#   public     train/ -> test/ (four fifths against the fifth, by name)
#   shift      spam-1 + easy-ham-1 -> spam-2 + easy-ham-2 + hard-ham-1
#   shiftback  spam-2 + easy-ham-2 -> spam-1 + easy-ham-1 + hard-ham-1
#   probes     train/ -> the synthetic messages of bench/make_probes.py (a
#              long HTML newsletter, an HTML part without tags, a
#              quoted-printable reply, CJK spam, a tiny spam)
# The shift splits train on one period and score another, so they show how
# a classifier does on mail unlike what it learned from.
#
# rurizuvod runs in four configurations: every setting at its default;
# chi-square combining; chi-square with header tokens; chi-square with the
# full-text tokenizer ("Bayesian Tokenizer"=1, the recommended settings).
# Verdicts at fixed cut-offs: the defaults' histogram bands (SP >= 90 spam,
# < 10 ham); SP >= 99 spam and < 45 ham for the chi-square rows and for
# SpamAssassin's Bayes probability; bogofilter's own S/U/H; bsfilter's own
# cut-off (0.95, no unsure band). "Missed at 0 FP" puts the cut just above
# the highest-scoring ham of the split and counts the spam at or below it.
#
# Usage: bench/peers.sh [CORPUS_DIR]      (default: corpus/ in the repository)
#        RUNS=5 ...                        (timed runs of rurizuvod and bogofilter; default 3)
#        SPLITS="public shift" ...         (default: public shift shiftback probes)
#        PEERS="bogofilter" ...            (default: bogofilter spamassassin bsfilter)
#        KEEP=DIR ...                      (keep every per-file score in DIR)
#        GET_CORPUS=path/to/get-corpus.sh  (fetches a missing corpus)
#        SPAM_CUT=0.99 HAM_CUT=0.45 ...    (cut-offs of the chi-square and SpamAssassin rows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/corpus}
runs=${RUNS:-3}
spam_cut=${SPAM_CUT:-0.99}
ham_cut=${HAM_CUT:-0.45}
splits=${SPLITS:-public shift shiftback probes}
peers=${PEERS:-bogofilter spamassassin bsfilter}
corpus=$(cd "$corpus" 2>/dev/null && pwd || echo "$corpus")

source "$repo/bench/peer_setup.sh"
case " $peers " in *" spamassassin "* | *" bsfilter "*) need_accuracy_peers ;; esac

echo "Building rurizuvod (Release)"
cmake -S "$repo" -B "$repo/build/release" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_TESTS=OFF >/dev/null
cmake --build "$repo/build/release" -j 4 >/dev/null
tool=$repo/build/release/rurizuvod

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RURIZUVOD_REGISTRY=$work/registry.reg
scores=${KEEP:-$work/scores}
mkdir -p "$scores"

# use_settings COMBINING HEADERS TOKENIZER: the store for the next rurizuvod
# runs; 0 0 0 is the empty store, every setting at its default.
use_settings() {
  if [ "$1$2$3" = 000 ]; then
    rm -f "$RURIZUVOD_REGISTRY"
    return
  fi
  printf '%s\r\n\r\n[%s]\r\n"Bayesian Combining Method"=dword:%08x\r\n"Bayesian Header Tokens"=dword:%08x\r\n"Bayesian Tokenizer"=dword:%08x\r\n' \
    REGEDIT4 'HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quorvex\Quorvex\Agents\MTA\Filters\MTAFILTER' \
    "$1" "$2" "$3" >"$RURIZUVOD_REGISTRY"
}
# Our configurations: name, combining method, header tokens, tokenizer, label.
configs=("ours 0 0 0" "chi 1 0 0" "chihdr 1 1 0" "full 1 0 1")
declare -A label=(
  [ours]="rurizuvod, defaults (SP >= 90 spam, < 10 ham)"
  [chi]="rurizuvod, chi-square"
  [chihdr]="rurizuvod, chi-square + header tokens"
  [full]="rurizuvod, chi-square + full-text tokenizer (recommended)"
  [bogofilter]="bogofilter (its own verdict)"
  [spamassassin]="SpamAssassin, Bayes only"
  [bsfilter]="bsfilter (its own verdict)"
)

# make_split NAME: $work/splits/NAME/{train,test}/{spam,ham} as links.
link_into() {  # folder, files...
  local dest=$1
  shift
  mkdir -p "$dest"
  [ $# -gt 0 ] && ln -s "$@" "$dest/"
  return 0
}
origin() {  # side, prefixes...: the files of CORPUS/all/side from those origins
  local side=$1 prefix
  shift
  for prefix in "$@"; do
    compgen -G "$corpus/all/$side/$prefix-*" || true
  done
}
make_split() {
  local d=$work/splits/$1
  case $1 in
  public)
    link_into "$d/train/spam" "$corpus"/train/spam/*
    link_into "$d/train/ham" "$corpus"/train/ham/*
    link_into "$d/test/spam" "$corpus"/test/spam/*
    link_into "$d/test/ham" "$corpus"/test/ham/*
    ;;
  probes)
    link_into "$d/train/spam" "$corpus"/train/spam/*
    link_into "$d/train/ham" "$corpus"/train/ham/*
    python3 "$repo/bench/make_probes.py" "$d/test"
    ;;
  shift | shiftback)
    local old=1 new=2
    [ "$1" = shiftback ] && old=2 new=1
    mapfile -t f < <(origin spam "spam-$old") && link_into "$d/train/spam" "${f[@]}"
    mapfile -t f < <(origin ham "easy-ham-$old") && link_into "$d/train/ham" "${f[@]}"
    mapfile -t f < <(origin spam "spam-$new") && link_into "$d/test/spam" "${f[@]}"
    mapfile -t f < <(origin ham "easy-ham-$new" hard-ham-1) && link_into "$d/test/ham" "${f[@]}"
    ;;
  *)
    echo "unknown split $1" >&2
    exit 2
    ;;
  esac
}

# run OUT CMD...: runs one command, stdout to OUT; appends "millis kilobytes"
# to $work/sample.
run() {
  local out=$1
  shift
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" >"$out" 2>"$work/stderr" || true
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000000)) $(tail -n 1 "$work/mem")" >>"$work/sample"
}
# take NAME: sums the times and keeps the largest peak of the commands run
# since the last take, and records them as one sample of NAME.
take() {
  awk '{t += $1; if ($2 > m) m = $2} END {print t, m}' "$work/sample" >>"$work/$1.samples"
  : >"$work/sample"
}
median() {  # NAME COLUMN
  [ -f "$work/$1.samples" ] || { echo "-"; return; }
  cut -d' ' -f"$2" "$work/$1.samples" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

# Per-file scores: one "probability verdict file" line per message (verdict
# S, U or H).
ours_scores() {  # verify output, spam cut, ham cut
  awk -v sc="$2" -v hc="$3" '/^[^ ]+: +[XWRF]: [0-9.]+$/ {
    v = $NF + 0; f = $1; sub(/:$/, "", f); print v, (v >= sc ? "S" : (v < hc ? "H" : "U")), f}' "$1"
}
bogo_scores() { awk 'NF >= 3 {f = $1; sub(/.*\//, "", f); print $3 + 0, $2, f}' "$1"; }
sa_scores() {
  awk -v sc="$spam_cut" -v hc="$ham_cut" '{v = ($2 == "-") ? 0.5 : $2 + 0; f = $1; sub(/.*\//, "", f)
    print v, (v >= sc ? "S" : (v < hc ? "H" : "U")), f}' "$1"
}
bsfilter_scores() {
  awk '$1 == "combined" {v = $NF + 0; f = $3; sub(/.*\//, "", f); print v, (v >= 0.95 ? "S" : "H"), f}' "$1"
}

sa_config() {  # folder: a configuration with the Bayes rules and nothing else
  mkdir -p "$1/db"
  printf 'loadplugin Mail::SpamAssassin::Plugin::Check\nloadplugin Mail::SpamAssassin::Plugin::Bayes\n' >"$1/init.pre"
  cp /usr/share/spamassassin/23_bayes.cf /usr/share/spamassassin/20_aux_tlds.cf "$1/"
  printf 'use_bayes 1\nuse_bayes_rules 1\nbayes_auto_learn 0\nbayes_path %s/db/bayes\n' "$1" >"$1/local.cf"
  : >"$1/user_prefs"
}
# Scoring runs 8 processes of 100 messages each at a time.
sa_score=(bash -c 'find "$2" -mindepth 1 -maxdepth 1 ! -name ".*" | sort | xargs -P 8 -n 100 perl "$0" "$1"'
  "$repo/bench/sa_bayes_score.pl")

: >"$work/sample"
for split in $splits; do
  make_split "$split"
  s=$work/splits/$split
  out=$scores/$split
  mkdir -p "$out"
  for ((i = 1; i <= runs; i++)); do
    echo "$split: run $i of $runs"
    if [ "$split" = public ]; then
      run /dev/null cat "$s"/train/spam/* "$s"/train/ham/*
      take cat_train
      run /dev/null cat "$s"/test/spam/* "$s"/test/ham/*
      take cat_score
    fi
    for config in "${configs[@]}"; do
      read -r name combining headers tokenizer <<<"$config"
      use_settings "$combining" "$headers" "$tokenizer"
      rm -f "$work/dict.txt"
      run "$out/$name.create" "$tool" -c "$work/dict.txt" "$s/train/spam" "$s/train/ham"
      take "${split}_${name}_train"
      run "$work/spam.out" "$tool" -v "$work/dict.txt" "$s/test/spam"
      run "$work/ham.out" "$tool" -v "$work/dict.txt" "$s/test/ham"
      take "${split}_${name}_score"
      cuts="$spam_cut $ham_cut"
      [ "$name" = ours ] && cuts="0.9 0.1"
      for side in spam ham; do
        # shellcheck disable=SC2086
        ours_scores "$work/$side.out" $cuts >"$out/$name.$side"
      done
    done
    use_settings 0 0 0

    if [[ " $peers " == *" bogofilter "* ]]; then
      rm -rf "$work/bogo"
      mkdir "$work/bogo"
      # Files, not folders: bogofilter reads a folder argument as a maildir.
      run /dev/null bogofilter -d "$work/bogo" -s -B "$s"/train/spam/*
      run /dev/null bogofilter -d "$work/bogo" -n -B "$s"/train/ham/*
      take "${split}_bogofilter_train"
      run "$work/spam.out" bogofilter -d "$work/bogo" -T -B "$s"/test/spam/*
      run "$work/ham.out" bogofilter -d "$work/bogo" -T -B "$s"/test/ham/*
      take "${split}_bogofilter_score"
      for side in spam ham; do bogo_scores "$work/$side.out" >"$out/bogofilter.$side"; done
    fi
  done

  # The slow peers run once per split.
  if [[ " $peers " == *" spamassassin "* ]]; then
    echo "$split: SpamAssassin"
    rm -rf "$work/sa"
    sa_config "$work/sa"
    sa=(sa-learn -C "$work/sa" --siteconfigpath "$work/sa" -p "$work/sa/user_prefs")
    run /dev/null "${sa[@]}" --spam "$s/train/spam"
    run /dev/null "${sa[@]}" --ham "$s/train/ham"
    take "${split}_spamassassin_train"
    run "$work/spam.out" "${sa_score[@]}" "$work/sa" "$s/test/spam"
    run "$work/ham.out" "${sa_score[@]}" "$work/sa" "$s/test/ham"
    take "${split}_spamassassin_score"
    for side in spam ham; do sa_scores "$work/$side.out" >"$out/spamassassin.$side"; done
  fi
  if [[ " $peers " == *" bsfilter "* ]]; then
    echo "$split: bsfilter"
    rm -rf "$work/bs"
    mkdir "$work/bs"
    bs=(bsfilter --homedir "$work/bs" --db qdbm --max-line 0)
    run /dev/null "${bs[@]}" --add-spam "$s"/train/spam/*
    run /dev/null "${bs[@]}" --add-clean "$s"/train/ham/*
    run /dev/null "${bs[@]}" --update
    take "${split}_bsfilter_train"
    run "$work/spam.out" "${bs[@]}" "$s"/test/spam/*
    run "$work/ham.out" "${bs[@]}" "$s"/test/ham/*
    take "${split}_bsfilter_score"
    for side in spam ham; do bsfilter_scores "$work/$side.out" >"$out/bsfilter.$side"; done
  fi
done

# counts SPAMFILE HAMFILE -> "fp hamtotal fn spamtotal unsurespam unsureham missedAt0FP"
counts() {
  awk 'FNR == 1 {f++}
       f == 1 {ns++; sv[ns] = $1; if ($2 == "H") fn++; if ($2 == "U") us++}
       f == 2 {nh++; if ($2 == "S") fp++; if ($2 == "U") uh++; if (nh == 1 || $1 > mx) mx = $1}
       END {for (i = 1; i <= ns; i++) if (nh && sv[i] <= mx) m++
            print fp + 0, nh + 0, fn + 0, ns + 0, us + 0, uh + 0, m + 0}' "$1" "$2"
}

echo
echo "Cut-offs: SP >= $(awk -v c="$spam_cut" 'BEGIN {print 100 * c}') spam, < $(awk -v c="$ham_cut" 'BEGIN {print 100 * c}') ham" \
  "for the chi-square and SpamAssassin rows; times are medians of $runs runs for rurizuvod and bogofilter, one run for the others."
for split in $splits; do
  s=$work/splits/$split
  echo
  echo "Split $split: train $(ls "$s/train/spam" | wc -l) spam, $(ls "$s/train/ham" | wc -l) ham;" \
    "test $(ls "$s/test/spam" | wc -l) spam, $(ls "$s/test/ham" | wc -l) ham"
  echo
  echo "| Classifier | False positives | Missed spam | Unsure (spam / ham) | Missed spam at 0 FP | Train (ms) | Score (ms) |"
  echo "|---|---|---|---|---|---|---|"
  for name in ours chi chihdr full $peers; do
    [ -f "$scores/$split/$name.spam" ] || continue
    read -r fp nh fn ns us uh m <<<"$(counts "$scores/$split/$name.spam" "$scores/$split/$name.ham")"
    echo "| ${label[$name]} | $fp / $nh | $fn / $ns | $us / $uh | $m | $(median "${split}_${name}_train" 1) | $(median "${split}_${name}_score" 1) |"
  done
  for name in ours chi chihdr full; do
    grep -h -E "^Dictionary Size:" "$scores/$split/$name.create" | tail -n 1 |
      sed "s/^Dictionary Size:/  $split, $name: rows in use after training:/"
  done
  if [ "$split" = probes ]; then
    echo
    echo "Probe scores (probability, verdict):"
    for side in ham spam; do
      for name in ours chi chihdr full $peers; do
        [ -f "$scores/$split/$name.$side" ] || continue
        echo "  $side, $name: $(awk '{printf "%s %.3f %s; ", $3, $1, $2}' "$scores/$split/$name.$side")"
      done
    done
  fi
done
if [[ " $splits " == *" public "* ]]; then
  echo
  echo "Public split, peak memory (MB) and the cat floor:"
  for name in ours chi chihdr full $peers; do
    echo "  $name: train $(awk -v k="$(median "public_${name}_train" 2)" 'BEGIN {printf "%.1f", k / 1024}')," \
      "score $(awk -v k="$(median "public_${name}_score" 2)" 'BEGIN {printf "%.1f", k / 1024}')"
  done
  echo "  cat: train split $(median cat_train 1) ms, test split $(median cat_score 1) ms"
fi
