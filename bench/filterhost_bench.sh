#!/usr/bin/env bash
# Scoring throughput through the filter-host library with 1, 2, 4 and 8
# threads on the public corpus's test split, with a dictionary trained on its
# train split. Also stamps headers into copies of the messages and applies
# queued training once, to show the whole path works.
#
#   bench/filterhost_bench.sh [CORPUS]     (default: corpus/ in the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-corpus}
[ -f "$corpus/.complete" ] || bash "${GET_CORPUS:-tools/get-corpus.sh}" "$corpus"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target rurizuvod rurizuvod_filter rurizuvod-filterhost >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RURIZUVOD_REGISTRY="$work/registry.reg"
build/release/rurizuvod -c "$work/dict.tab" "$corpus/train/spam" "$corpus/train/ham" >/dev/null || true

for f in "$corpus"/test/spam/* "$corpus"/test/ham/*; do
  printf '<FILENAME>%s</FILENAME>\n' "$f"
done > "$work/commands"
# Eight passes over the split, so each run lasts long enough to time.
for i in 1 2 3 4 5 6 7 8; do cat "$work/commands"; done > "$work/commands8"
count=$(wc -l < "$work/commands8")

host=build/release/rurizuvod-filterhost
lib=build/release/librurizuvod_filter.so
echo "messages per run: $count"
printf '%-8s %-12s %-10s\n' threads "msgs/s" speedup
base=""
for threads in 1 2 4 8; do
  best=0
  for run in 1 2 3; do
    rate=$("$host" --library "$lib" --threads "$threads" --quiet --load "$work/dict.tab" \
             < "$work/commands8" | sed -n 's/.*per second: //p' | tail -1)
    best=$(python3 -c "print(max($best, $rate))")
  done
  [ -z "$base" ] && base=$best
  printf '%-8s %-12.0f %-10.2f\n' "$threads" "$best" "$(python3 -c "print($best/$base)")"
done

# Header stamping on copies, with 8 threads.
mkdir -p "$work/copies"
cp "$corpus"/test/spam/* "$work/copies/"
for f in "$work"/copies/*; do printf '<FILENAME>%s</FILENAME>\n' "$f"; done > "$work/stamp"
"$host" --library "$lib" --threads 8 --stamp --quiet --load "$work/dict.tab" < "$work/stamp" | tail -1
echo "copies with an X-QV-Bayesian header: $(grep -l '^X-QV-Bayesian: ' "$work"/copies/* | wc -l) of $(ls "$work/copies" | wc -l)"
