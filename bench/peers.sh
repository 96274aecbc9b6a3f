#!/usr/bin/env bash
# Side-by-side benchmark: rurizuvod against bogofilter on the same public
# corpus. Measures training on the train split, scoring the test split, peak
# memory and the time to merely read the same files, each RUNS times (median
# reported), and prints error rates on the test split as a table. rurizuvod
# runs three times per round: with every setting at its default, with
# chi-square combining, and with chi-square combining and header tokens.
#
# Usage: bench/peers.sh [CORPUS_DIR]     (default: corpus/ in the repository)
#        RUNS=5 bench/peers.sh ...       (default 3 runs)
#        GET_CORPUS=path/to/get-corpus.sh  (fetches a missing corpus)
#        SPAM_CUT=0.99 HAM_CUT=0.45 ...  (verdict cut-offs of the chi-square rows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/corpus}
runs=${RUNS:-3}
spam_cut=${SPAM_CUT:-0.99}
ham_cut=${HAM_CUT:-0.45}

source "$repo/bench/peer_setup.sh"

echo "Building rurizuvod (Release)"
cmake -S "$repo" -B "$repo/build/release" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_TESTS=OFF >/dev/null
cmake --build "$repo/build/release" -j 4 >/dev/null
tool=$repo/build/release/rurizuvod

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RURIZUVOD_REGISTRY=$work/registry.reg

# use_settings COMBINING HEADERS: the store for the next rurizuvod runs; 0 0
# is the empty store, every setting at its default.
use_settings() {
  if [ "$1$2" = 00 ]; then
    rm -f "$RURIZUVOD_REGISTRY"
    return
  fi
  printf '%s\r\n\r\n[%s]\r\n"Bayesian Combining Method"=dword:%08x\r\n"Bayesian Header Tokens"=dword:%08x\r\n' \
    REGEDIT4 'HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quorvex\Quorvex\Agents\MTA\Filters\MTAFILTER' \
    "$1" "$2" >"$RURIZUVOD_REGISTRY"
}
# Our three configurations: name, combining method, header tokens.
configs=("ours 0 0" "chi 1 0" "chihdr 1 1")

train_spam=("$corpus"/train/spam/*)
train_ham=("$corpus"/train/ham/*)
test_spam=("$corpus"/test/spam/*)
test_ham=("$corpus"/test/ham/*)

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
  cut -d' ' -f"$2" "$work/$1.samples" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

: >"$work/sample"
for ((i = 1; i <= runs; i++)); do
  echo "Run $i of $runs"
  run /dev/null cat "${train_spam[@]}" "${train_ham[@]}"
  take cat_train
  run /dev/null cat "${test_spam[@]}" "${test_ham[@]}"
  take cat_test

  for config in "${configs[@]}"; do
    read -r name combining headers <<<"$config"
    use_settings "$combining" "$headers"
    rm -f "$work/dict.txt"
    run "$work/${name}_create.out" "$tool" -c "$work/dict.txt" "$corpus/train/spam" "$corpus/train/ham"
    take "${name}_train"
    run "$work/${name}_spam.out" "$tool" -v "$work/dict.txt" "$corpus/test/spam"
    run "$work/${name}_ham.out" "$tool" -v "$work/dict.txt" "$corpus/test/ham"
    take "${name}_score"
  done
  use_settings 0 0

  rm -rf "$work/bogo"
  mkdir "$work/bogo"
  run /dev/null bogofilter -d "$work/bogo" -s -B "${train_spam[@]}"
  run /dev/null bogofilter -d "$work/bogo" -n -B "${train_ham[@]}"
  take bogo_train
  run "$work/bogo_spam.out" bogofilter -d "$work/bogo" -T -B "${test_spam[@]}"
  run "$work/bogo_ham.out" bogofilter -d "$work/bogo" -T -B "${test_ham[@]}"
  take bogo_score
done

# Verdicts. Ours by default: the histogram's 90% band (SP >= 90) is spam, the
# 0% band (SP < 10) ham, the rest unsure. Ours with chi-square combining: the
# probability on each file's line against SPAM_CUT and HAM_CUT (a file that
# gives no line counts as unsure). Bogofilter: its own S/H/U verdict.
ours_counts() {  # verify output -> "spam unsure ham total"
  awk '/^Percentile: 0%/ {h = $3} /^Percentile: 90%/ {s = $3} /^Verified:/ {n = $2}
       END {print s + 0, n - s - h, h + 0, n + 0}' "$1"
}
cut_counts() {  # verify output -> "spam unsure ham total"
  awk -v sc="$spam_cut" -v hc="$ham_cut" '
    /^[^ ]*: +X: [0-9.]+$/ {if ($NF >= sc) s++; else if ($NF < hc) h++}
    /^Verified:/ {n = $2}
    END {print s + 0, n - s - h, h + 0, n + 0}' "$1"
}
bogo_counts() {
  awk '$2 == "S" {s++} $2 == "U" {u++} $2 == "H" {h++} END {print s + 0, u + 0, h + 0, s + u + h}' "$1"
}
rate() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f%%", b ? 100 * a / b : 0}'; }
verdict_row() {  # name, spam-counts, ham-counts
  local ss su sh sn hs hu hh hn
  read -r ss su sh sn <<<"$2"
  read -r hs hu hh hn <<<"$3"
  printf "| %s | %s | %s | %s | %s |\n" "$1" "$(rate "$hs" "$hn") ($hs/$hn)" "$(rate "$sh" "$sn") ($sh/$sn)" \
    "$(rate "$su" "$sn") / $(rate "$hu" "$hn")" "$(rate "$ss" "$sn") / $(rate "$hh" "$hn")"
}
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

files_train=$((${#train_spam[@]} + ${#train_ham[@]}))
files_test=$((${#test_spam[@]} + ${#test_ham[@]}))
echo
echo "Corpus: $corpus; train $files_train files (${#train_spam[@]} spam, ${#train_ham[@]} ham);" \
  "test $files_test files (${#test_spam[@]} spam, ${#test_ham[@]} ham); median of $runs runs"
echo
measure_row() {  # label, sample suffix, column, formatter
  local cells="" name
  for name in ours chi chihdr bogo; do cells+=" $($4 "$(median "${name}_$2" "$3")") |"; done
  echo "| $1 |$cells $($4 "$(median "cat_${2/score/test}" "$3")") |"
}
plain() { echo "$1"; }
echo "| Measure | rurizuvod | rurizuvod, chi-square | rurizuvod, chi-square + header tokens | bogofilter | cat (floor) |"
echo "|---|---|---|---|---|---|"
measure_row "Train (ms)" train 1 plain
measure_row "Score test split (ms)" score 1 plain
measure_row "Peak memory, train (MB)" train 2 mb
measure_row "Peak memory, score (MB)" score 2 mb
echo
echo "| Classifier | False positives (ham as spam) | False negatives (spam as ham) | Unsure (spam / ham) | Correct (spam / ham) |"
echo "|---|---|---|---|---|"
verdict_row "rurizuvod (SP >= 90 spam, < 10 ham)" "$(ours_counts "$work/ours_spam.out")" "$(ours_counts "$work/ours_ham.out")"
verdict_row "rurizuvod, chi-square (SP >= $(awk -v c="$spam_cut" 'BEGIN {print 100 * c}') spam, < $(awk -v c="$ham_cut" 'BEGIN {print 100 * c}') ham)" \
  "$(cut_counts "$work/chi_spam.out")" "$(cut_counts "$work/chi_ham.out")"
verdict_row "rurizuvod, chi-square + header tokens (same cut-offs)" \
  "$(cut_counts "$work/chihdr_spam.out")" "$(cut_counts "$work/chihdr_ham.out")"
verdict_row bogofilter "$(bogo_counts "$work/bogo_spam.out")" "$(bogo_counts "$work/bogo_ham.out")"
echo
for name in ours chi chihdr; do
  grep -h -E "^(Files Parsed|Dictionary Size):" "$work/${name}_create.out" | sed "s/^/rurizuvod create ($name): /"
done
echo "Samples (ms, KB):"
for name in ours_train chi_train chihdr_train bogo_train cat_train ours_score chi_score chihdr_score bogo_score cat_test; do
  echo "  $name: $(tr '\n' ';' <"$work/$name.samples")"
done
