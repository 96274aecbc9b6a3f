#!/usr/bin/env bash
# Compares the message benchmark with cat reading the same files (warm cache).
# Usage: bench/message_bench.sh [build folder] [passes]
# The build folder (default build/bench) is configured and built here in
# Release with -DRURIZUVOD_BENCH=ON. CORPUS names the corpus folder (default
# corpus/ in the repository), fetched with tools/get-corpus.sh when missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build=${1:-build/bench}
passes=${2:-5}
corpus=${CORPUS:-$repo/corpus}
[ -f "$corpus/.complete" ] || tools/get-corpus.sh "$corpus"
folders=("$corpus/all/spam" "$corpus/all/ham")

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_BENCH=ON -DRURIZUVOD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target message_bench >/dev/null

# The file list is made once, so only cat itself is timed. Warm the cache,
# then take the best of several runs. cat never gets an empty list (it would
# wait for a terminal) and never reads standard input.
mapfile -d '' files < <(find "${folders[@]}" -maxdepth 1 -type f -print0)
if [ ${#files[@]} -eq 0 ]; then echo "no messages in ${folders[*]}"; exit 1; fi
now() { date +%s.%N; }
cat "${files[@]}" < /dev/null > /dev/null
best_cat=
for _ in 1 2 3 4 5; do
  start=$(now)
  cat "${files[@]}" < /dev/null > /dev/null
  end=$(now)
  best_cat=$(awk -v s="$start" -v e="$end" -v b="$best_cat" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
done

out=$("$build/bench/message_bench" "$passes" "${folders[@]}" < /dev/null)
echo "$out"
per_pass=$(awk '/seconds per pass/ {print $4}' <<< "$out")
awk -v c="$best_cat" -v p="$per_pass" 'BEGIN { printf "cat seconds %.4f\nratio to cat %.2f\n", c, p / c }'
