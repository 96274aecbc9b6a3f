#!/usr/bin/env bash
# Compares the message benchmark with cat reading the same files (warm cache).
# Usage: bench/message_bench.sh [build folder] [passes]
# The build folder is a Release build configured with -DRURIZUVOD_BENCH=ON;
# CORPUS names the corpus folder (default corpus/, from get-corpus.sh).
set -euo pipefail
build=${1:-build/bench}
passes=${2:-5}
corpus=${CORPUS:-corpus}/all
folders=("$corpus/spam" "$corpus/ham")

# The file list is made once, so only cat itself is timed. Warm the cache,
# then take the best of several runs.
mapfile -d '' files < <(find "${folders[@]}" -maxdepth 1 -type f -print0)
cat "${files[@]}" > /dev/null
best_cat=
for _ in 1 2 3 4 5; do
  start=$(date +%s.%N)
  cat "${files[@]}" > /dev/null
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [[ -z $best_cat ]] || (( $(echo "$t < $best_cat" | bc -l) )); then best_cat=$t; fi
done

out=$("$build/bench/message_bench" "$passes" "${folders[@]}")
echo "$out"
per_pass=$(echo "$out" | awk '/seconds per pass/ {print $4}')
printf 'cat seconds %.4f\n' "$best_cat"
printf 'ratio to cat %.2f\n' "$(echo "$per_pass / $best_cat" | bc -l)"
