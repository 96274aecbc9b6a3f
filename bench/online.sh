#!/usr/bin/env bash
# The online learning loop (bench/online.py) for rurizuvod and bogofilter,
# both regimes, side by side in one run, on a Release build.
#
# Usage: bench/online.sh [CORPUS_DIR]     (default: corpus/ in the repository)
#        JOBS=4 ...                       (loops run at once; default 4)
#        ONLINE_ARGS="--limit 500" ...    (more options of bench/online.py)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/corpus}
corpus=$(cd "$corpus" 2>/dev/null && pwd || echo "$corpus")

source "$repo/bench/peer_setup.sh"

echo "Building rurizuvod (Release)"
cmake -S "$repo" -B "$repo/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build/release" -j 4 --target rurizuvod-pipe rurizuvod-learn >/dev/null
# shellcheck disable=SC2086
exec python3 "$repo/bench/online.py" --corpus "$corpus" --bin "$repo/build/release" --jobs "${JOBS:-4}" ${ONLINE_ARGS:-}
