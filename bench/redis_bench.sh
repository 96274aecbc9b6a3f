#!/usr/bin/env bash
# The Redis store beside the LMDB store, in one run, with the same generated
# 200,000-token dictionary in both (Redis on a private server on loopback,
# with the append-only file and `appendfsync always`): per message, one
# `rurizuvod-pipe -t` process and one `rurizuvod-learn --spam` then
# `--unspam` pair; and the milter's messages per second over 8 SMTP
# sessions (bench/milter_bench.sh, as root with Postfix, both stores in the
# same rounds). Prints each figure for both stores and the ratio Redis/LMDB.
# Also: `rurizuvod -c` of the corpus's training split into each store (Redis
# with `appendfsync everysec`, as a first training is usually run), and the
# script calls the server counted per scored and per learned message.
# Targets: Redis within 2x of LMDB per message, the milter with Redis within
# 10% of it with LMDB, and -c into Redis within 3x of LMDB.
#
# Usage: bench/redis_bench.sh [CORPUS_DIR]   (default: /work/corpus or examples/)
#        RUNS=200 (messages per figure), TOKENS=200000, MILTER=0 skips the milter,
#        BUILD=build/release
# Without the LMDB form in the build, the Redis figures are printed alone.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$repo/build/release}
runs=${RUNS:-200}
tokens=${TOKENS:-200000}
corpus=${1:-/work/corpus}
[ -d "$corpus/test/spam" ] || corpus=""

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target rurizuvod rurizuvod-pipe rurizuvod-milter store_copy >/dev/null
cmake --build "$build" -j 4 --target rurizuvod-learn >/dev/null 2>&1 || true

work=$(mktemp -d)
redis_pid=""
cleanup() {
  [ -n "$redis_pid" ] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export RURIZUVOD_REGISTRY=$work/registry.reg

# A private Redis: its own folder and socket, a free loopback port.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/redis"
redis-server --port "$port" --bind 127.0.0.1 --unixsocket "$work/redis/redis.sock" --dir "$work/redis" \
  --save '' --appendonly yes --appendfsync always --daemonize no --logfile "$work/redis/log" &
redis_pid=$!
until [ "$(redis-cli -p "$port" ping 2>/dev/null)" = PONG ]; do sleep 0.05; done

# The same generated dictionary as the milter benchmark's, in every form.
python3 - "$work/dictionary.tab" "$tokens" <<'PYTHON'
import random, sys
path, tokens = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
order = list(range(tokens))
rng.shuffle(order)
with open(path, "w", newline="") as f:
    f.write("Token\t5000\t5000\r\n")
    for i in order:
        f.write("w%07dq\t%d\t%d\r\n" % (i, rng.randint(0, 60), rng.randint(0, 60)))
PYTHON
declare -A path
path[redis]="redis://127.0.0.1:$port/0?prefix=bench"
stores=(redis)
if [ -f "$repo/src/persistence/forms/lmdb/lmdb_store.h" ]; then
  path[lmdb]="lmdb:$work/lmdb"
  stores=(lmdb redis)
fi
for store in "${stores[@]}"; do "$build/bench/store_copy" "$work/dictionary.tab" "${path[$store]}"; done

# The messages: the corpus's test mail, or the examples, with a few of the
# dictionary's words put in so that lookups find something.
mkdir -p "$work/mail"
if [ -n "$corpus" ]; then
  mapfile -t all < <(find "$corpus/test/spam" "$corpus/test/ham" -type f | sort)
  cp "${all[@]:0:$runs}" "$work/mail/"
else
  cp "$repo"/examples/spam/* "$repo"/examples/ham/* "$work/mail/"
fi
mapfile -t mail < <(find "$work/mail" -type f | sort)

ms_per() {  # milliseconds per message of: $1 (a function of one message file)
  local start end
  start=$(date +%s%N)
  for m in "${mail[@]}"; do "$1" "$m"; done
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000 / ${#mail[@]}" | bc
}

declare -A pipe learn milter
for store in "${stores[@]}"; do
  dict=${path[$store]}
  pipe_one() { "$build/rurizuvod-pipe" -t -d "$dict" < "$1" > /dev/null || true; }
  "$build/rurizuvod-pipe" -t -d "$dict" < "${mail[0]}" > /dev/null  # warm the page cache and the server
  pipe[$store]=$(ms_per pipe_one)
  if [ -x "$build/rurizuvod-learn" ]; then
    learn_one() {
      "$build/rurizuvod-learn" -d "$dict" --spam "$1" > /dev/null || true
      "$build/rurizuvod-learn" -d "$dict" --unspam "$1" > /dev/null || true
    }
    learn[$store]=$(ms_per learn_one)
  fi
done
# -c of the training split (or the examples) into each store.
declare -A create
train_spam=${corpus:+$corpus/train/spam}
train_ham=${corpus:+$corpus/train/ham}
train_spam=${train_spam:-$repo/examples/spam}
train_ham=${train_ham:-$repo/examples/ham}
redis-cli -p "$port" config set appendfsync everysec > /dev/null
for store in "${stores[@]}"; do
  target="lmdb:$work/create-lmdb"
  [ "$store" = redis ] && target="redis://127.0.0.1:$port/0?prefix=create"
  start=$(date +%s%N)
  "$build/rurizuvod" -c "$target" "$train_spam" "$train_ham" > /dev/null || true  # it always ends with 1
  end=$(date +%s%N)
  create[$store]=$(echo "scale=1; ($end - $start) / 1000000" | bc)
done
redis-cli -p "$port" config set appendfsync always > /dev/null

# Script calls the server ran per scored and per learned message.
script_calls() {
  redis-cli -p "$port" info commandstats | tr -d '\r' |
    sed -n 's/^cmdstat_eval\(sha\)\?:calls=\([0-9]*\).*/\2/p' | paste -sd+ | bc
}
declare -A calls
before=$(script_calls)
for m in "${mail[@]}"; do "$build/rurizuvod-pipe" -t -d "${path[redis]}" < "$m" > /dev/null || true; done
calls[scored]=$(echo "scale=2; ($(script_calls) - $before) / ${#mail[@]}" | bc)
if [ -x "$build/rurizuvod-learn" ]; then
  before=$(script_calls)
  "$build/rurizuvod-learn" -d "${path[redis]}" --spam "${mail[@]}" > /dev/null || true
  calls[learned]=$(echo "scale=2; ($(script_calls) - $before) / ${#mail[@]}" | bc)
  "$build/rurizuvod-learn" -d "${path[redis]}" --unspam "${mail[@]}" > /dev/null || true
fi

# The milter with each store in the same rounds, so the machine's load weighs
# on both alike.
if [ "${MILTER:-1}" != 0 ] && [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/postfix ]; then
  milter_stores=""
  for store in "${stores[@]}"; do milter_stores+="$store=${path[$store]} "; done
  milter_out=$(STORES="$milter_stores" SOCKETS="" "$repo/bench/milter_bench.sh" "$build")
  for store in "${stores[@]}"; do
    milter[$store]=$(echo "$milter_out" | \
      sed -n "s/^median with the milter with the $store dictionary on a unix socket: \([0-9.]*\) msg\/s.*/\1/p")
  done
fi

echo "dictionary: $tokens tokens; ${#mail[@]} messages per figure; Redis $(redis-server --version | \
  sed 's/.*v=\([^ ]*\).*/\1/') on 127.0.0.1 with appendfsync always"
row() {  # name, figures (an array name), unit
  local -n figures=$2
  local line
  line=$(printf "%-34s" "$1")
  for store in "${stores[@]}"; do line+=$(printf "  %s %9s %s" "$store" "${figures[$store]:--}" "$3"); done
  if [ "${#stores[@]}" -eq 2 ] && [ -n "${figures[lmdb]:-}" ] && [ -n "${figures[redis]:-}" ]; then
    line+=$(printf "  redis/lmdb %.2f" "$(echo "scale=4; ${figures[redis]} / ${figures[lmdb]}" | bc)")
  fi
  echo "$line"
}
row "rurizuvod-pipe -t, per message" pipe "ms"
row "rurizuvod-learn --spam+--unspam" learn "ms"
row "milter, 8 SMTP sessions" milter "msg/s"
row "-c of the training split (everysec)" create "ms"
echo "script calls per message with Redis: scored (rurizuvod-pipe, open included) ${calls[scored]}," \
  "learned (one rurizuvod-learn run of ${#mail[@]} messages, open included) ${calls[learned]:--}"
