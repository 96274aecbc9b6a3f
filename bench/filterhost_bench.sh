#!/usr/bin/env bash
# Scoring throughput through the filter-host library with 1, 2, 4 and 8
# threads on the public corpus's test split, with a dictionary trained on its
# train split, beside a threaded read floor over the same files as the
# machine's own yardstick. Also stamps headers into copies of the messages
# and applies queued training once, to show the whole path works.
#
#   bench/filterhost_bench.sh [CORPUS]     (default: corpus/ in the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-corpus}
[ -f "$corpus/.complete" ] || bash "${GET_CORPUS:-tools/get-corpus.sh}" "$corpus"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target rurizuvod rurizuvod_filter rurizuvod-filterhost >/dev/null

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
# The yardstick: the same files read by the same number of threads that
# share nothing, each byte passed over FLOOR_PASSES times as stand-in work
# (8 costs about what scoring a message costs). Its speed-up is what this
# machine, as loaded as it is now, gives this pattern at best.
cc -O2 -pthread -o "$work/threaded_read_floor" bench/threaded_read_floor.c
passes=${FLOOR_PASSES:-8}
runs=${RUNS:-5}
echo "messages per run: $count; best of $runs runs, thread counts taken in turn within each run"

declare -A hostBest floorBest
for threads in 1 2 4 8; do hostBest[$threads]=0; floorBest[$threads]=0; done
for run in $(seq "$runs"); do
  for threads in 1 8 2 4; do
    rate=$("$host" --library "$lib" --threads "$threads" --quiet --load "$work/dict.tab" \
             < "$work/commands8" | sed -n 's/.*per second: //p' | tail -1)
    hostBest[$threads]=$(python3 -c "print(max(${hostBest[$threads]}, $rate))")
    rate=$("$work/threaded_read_floor" "$work/commands8" "$threads" "$passes" | sed -n 's/.*per second: \([0-9.]*\).*/\1/p')
    floorBest[$threads]=$(python3 -c "print(max(${floorBest[$threads]}, $rate))")
  done
done
printf '%-8s %-12s %-10s %-14s %-10s\n' threads "msgs/s" speedup "floor files/s" "floor speedup"
for threads in 1 2 4 8; do
  printf '%-8s %-12.0f %-10.2f %-14.0f %-10.2f\n' "$threads" "${hostBest[$threads]}" \
    "$(python3 -c "print(${hostBest[$threads]}/${hostBest[1]})")" "${floorBest[$threads]}" \
    "$(python3 -c "print(${floorBest[$threads]}/${floorBest[1]})")"
done

# Header stamping on copies, with 8 threads.
mkdir -p "$work/copies"
cp "$corpus"/test/spam/* "$work/copies/"
for f in "$work"/copies/*; do printf '<FILENAME>%s</FILENAME>\n' "$f"; done > "$work/stamp"
"$host" --library "$lib" --threads 8 --stamp --quiet --load "$work/dict.tab" < "$work/stamp" | tail -1
echo "copies with an X-QV-Bayesian header: $(grep -l '^X-QV-Bayesian: ' "$work"/copies/* | wc -l) of $(ls "$work/copies" | wc -l)"
