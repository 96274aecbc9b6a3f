#!/usr/bin/env bash
# The lmdb: store side by side with the text form and bogofilter, trained on
# the same split, in one run: one process per message scoring against a
# 200,000-token dictionary (rurizuvod-pipe -t and rurizuvod -s against
# bogofilter -T), learning and unlearning one message (rurizuvod-learn
# --spam then --unspam against bogofilter -s then -S), -c into lmdb: against
# -c into the text form, and the sizes on disk. The timed commands run
# interleaved, RUNS passes, and each figure is the median of its passes, so
# a busy machine slows both sides of a ratio alike. Before timing, it checks
# that both forms give the same dump and the same -v verdicts for every
# message of the test split.
#
# Usage: bench/lmdb_bench.sh [CORPUS_DIR]   (default: corpus/ in the repository)
#        RUNS=7 bench/lmdb_bench.sh ...     (default 5)
#        BUILD=build/other ...              (build folder, default build/release)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/corpus}
runs=${RUNS:-5}
build=${BUILD:-$repo/build/release}

source "$repo/bench/peer_setup.sh"
command -v bogoutil >/dev/null || need_package bogoutil bogofilter

echo "Building rurizuvod (Release) in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_TESTS=OFF >/dev/null
cmake --build "$build" -j 3 --target rurizuvod rurizuvod-pipe rurizuvod-learn rurizuvod-dict >/dev/null
tool=$build/rurizuvod
pipe=$build/rurizuvod-pipe
learn=$build/rurizuvod-learn
dict=$build/rurizuvod-dict

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RURIZUVOD_REGISTRY=$work/registry.reg

millis() {  # CMD...: wall time of one command in milliseconds, output discarded
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
row() {  # label, ours, yardstick, unit, target
  printf '| %s | %s %s | %s %s | %sx | %s |\n' "$1" "$2" "$4" "$3" "$4" "$(ratio "$2" "$3")" "$5"
}
comparable() {  # the utility's output less times, dictionary names and Element lines
  grep -v '^Element: ' | sed -e 's/Time Taken: [0-9]*/Time Taken: N/' -e "s#$1#D#g"
}

echo "Checking that the forms agree on the whole corpus"
# (the utility's exit status is 1 whatever happens)
"$tool" -c "$work/dict.tab" "$corpus/train/spam" "$corpus/train/ham" >/dev/null || true
"$tool" -c "lmdb:$work/store" "$corpus/train/spam" "$corpus/train/ham" >/dev/null || true
cmp -s <("$dict" dump "$work/dict.tab") <("$dict" dump "lmdb:$work/store") ||
  { echo "FAIL: the text form and lmdb: dump differently after -c"; exit 1; }
for side in spam ham; do
  cmp -s <({ "$tool" -v "$work/dict.tab" "$corpus/test/$side" || true; } | comparable "$work/dict.tab") \
         <({ "$tool" -v "lmdb:$work/store" "$corpus/test/$side" || true; } | comparable "lmdb:$work/store") ||
    { echo "FAIL: -v on test/$side differs between the forms"; exit 1; }
done
echo "ok: same dump, same -v verdicts for all $(find "$corpus"/test/spam "$corpus"/test/ham -type f | wc -l) test messages"

# The train split's dictionary filled up with made-up tokens to 199,999 (all
# the text form may hold), in both forms; bogofilter trained on the same split.
python3 "$repo/bench/fill_dictionary.py" "$work/dict.tab" "$work/dict200k.tab"
"$dict" copy "$work/dict200k.tab" "lmdb:$work/store200k" >/dev/null
mkdir "$work/bogo"
bogofilter -d "$work/bogo" -s -B "$corpus"/train/spam/* >/dev/null 2>&1
bogofilter -d "$work/bogo" -n -B "$corpus"/train/ham/* >/dev/null 2>&1
bogo_tokens=$(bogoutil -d "$work/bogo/wordlist.db" | wc -l)

mapfile -t sample < <(ls "$corpus"/test/spam/* "$corpus"/test/ham/* | awk 'NR % 60 == 1' | head -n 20)
pipe_lmdb() { local f; for f in "${sample[@]}"; do "$pipe" -t -d "lmdb:$work/store200k" <"$f"; done; }
pipe_text() { local f; for f in "${sample[@]}"; do "$pipe" -t -d "$work/dict200k.tab" <"$f"; done; }
score_lmdb() { local f; for f in "${sample[@]}"; do "$tool" -s "lmdb:$work/store200k" "$f"; done; }
bogo_score() { local f; for f in "${sample[@]}"; do bogofilter -d "$work/bogo" -T -B "$f"; done; }
learn_lmdb() {
  local f
  for f in "${sample[@]}"; do
    "$learn" -d "lmdb:$work/store200k" --spam "$f"
    "$learn" -d "lmdb:$work/store200k" --unspam "$f"
  done
}
bogo_learn() {
  local f
  for f in "${sample[@]}"; do
    bogofilter -d "$work/bogo" -s -B "$f"
    bogofilter -d "$work/bogo" -S -B "$f"
  done
}
pipe_start() { local f; for f in "${sample[@]}"; do "$pipe" -h; done; }
true_start() { local f; for f in "${sample[@]}"; do /bin/true; done; }
create_text() { rm -f "$work/c.tab"; "$tool" -c "$work/c.tab" "$corpus/train/spam" "$corpus/train/ham"; }
create_lmdb() { rm -rf "$work/c.lmdb"; "$tool" -c "lmdb:$work/c.lmdb" "$corpus/train/spam" "$corpus/train/ham"; }

measures=(pipe_lmdb pipe_text score_lmdb bogo_score learn_lmdb bogo_learn create_lmdb create_text pipe_start true_start)
echo "Timing ${#sample[@]} messages, one process each, and -c on the train split: $runs interleaved passes"
for ((pass = 0; pass < runs; pass++)); do
  for m in "${measures[@]}"; do millis "$m" >>"$work/$m.ms"; done
done
declare -A ms
for m in "${measures[@]}"; do ms[$m]=$(median <"$work/$m.ms"); done

size() { du -b "$@" | awk '{s += $1} END {print s}'; }
echo
echo "Dictionaries: text and lmdb: with 199,999 tokens (train split + made-up ones); bogofilter trained on the train split ($bogo_tokens tokens)"
echo
echo "| work | rurizuvod | yardstick | ratio | target |"
echo "|---|---|---|---|---|"
row "${#sample[@]} x rurizuvod-pipe -t, lmdb: / bogofilter -T" "${ms[pipe_lmdb]}" "${ms[bogo_score]}" ms "<= 0.5x"
row "${#sample[@]} x rurizuvod -s, lmdb: / bogofilter -T" "${ms[score_lmdb]}" "${ms[bogo_score]}" ms "<= 1x"
row "${#sample[@]} x learn --spam, --unspam / bogofilter -s, -S" "${ms[learn_lmdb]}" "${ms[bogo_learn]}" ms "<= 1x"
row "-c into lmdb: / -c into the text form" "${ms[create_lmdb]}" "${ms[create_text]}" ms "<= 2x"
row "${#sample[@]} x rurizuvod-pipe -t, lmdb: / text form (for reference)" "${ms[pipe_lmdb]}" "${ms[pipe_text]}" ms "-"
row "${#sample[@]} x rurizuvod-pipe -h (its start alone) / bogofilter -T" "${ms[pipe_start]}" "${ms[bogo_score]}" ms "-"
row "${#sample[@]} x /bin/true / bogofilter -T" "${ms[true_start]}" "${ms[bogo_score]}" ms "-"
row "size on disk, -c of the train split: lmdb: / text" "$(size "$work/store")" "$(size "$work/dict.tab")" bytes "-"
row "size on disk, 199,999 tokens: lmdb: / text" "$(size "$work/store200k")" "$(size "$work/dict200k.tab")" bytes "-"
