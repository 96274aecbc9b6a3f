#!/usr/bin/env bash
# Prints, in one run, how rurizuvod compares with its yardsticks: the read
# floor (bench/read_floor.c), bogofilter (bulk training and scoring, and one
# process per message against rurizuvod-pipe, rurizuvod -s and
# rurizuvod-learn on a 199,999-token lmdb: store and on the text form),
# LC_ALL=C sort, /bin/true, its own single-threaded filter host, and itself
# on random tokens against tokens made to collide under an unkeyed index
# hash; as root with Postfix, bench/milter_bench.sh's throughput lost by the
# milter and by the protocol-only floors on both sockets. Every figure is
# the median of RUNS runs; the one-process-per-message rows run interleaved,
# so a busy machine weighs on both sides of a ratio alike.
#
# Usage: bench/ratios.sh [CORPUS_DIR]   (default: corpus/ in the repository)
#        RUNS=5 bench/ratios.sh ...     (default 3)
#        BUILD=build/other ...          (build folder, default build/release)
#        MILTER=0 ...                   (leaves out the milter rows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/corpus}
runs=${RUNS:-3}
build=${BUILD:-$repo/build/release}

source "$repo/bench/peer_setup.sh"

echo "Building rurizuvod (Release) in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRURIZUVOD_TESTS=OFF >/dev/null
cmake --build "$build" -j 3 --target rurizuvod rurizuvod_filter rurizuvod-filterhost rurizuvod-pipe \
  rurizuvod-learn rurizuvod-dict >/dev/null
tool=$build/rurizuvod
pipe=$build/rurizuvod-pipe
learn=$build/rurizuvod-learn
dict=$build/rurizuvod-dict
host=$build/rurizuvod-filterhost
lib=$build/librurizuvod_filter.so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RURIZUVOD_REGISTRY=$work/registry.reg
cc -O2 -o "$work/read_floor" "$repo/bench/read_floor.c"

# millis CMD...: wall time of one command in milliseconds, output discarded.
millis() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
# median CMD...: the median of RUNS timings of CMD.
median() {
  local i
  for ((i = 0; i < runs; i++)); do millis "$@"; done | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
# peak CMD...: peak resident memory of one command, in KB.
peak() {
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/mem"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
row() {  # label, ours, yardstick, unit, target
  printf '| %s | %s %s | %s %s | %sx | %s |\n' "$1" "$2" "$4" "$3" "$4" "$(ratio "$2" "$3")" "$5"
}
# interleaved MEASURE...: RUNS passes over the measures in turn; the median
# of each into ms[MEASURE].
declare -A ms
interleaved() {
  local pass m
  for m in "$@"; do : >"$work/$m.ms"; done
  for ((pass = 0; pass < runs; pass++)); do
    for m in "$@"; do millis "$m" >>"$work/$m.ms"; done
  done
  for m in "$@"; do ms[$m]=$(sort -n "$work/$m.ms" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'); done
}

# Folder-wide commands against the read floor and against bogofilter on the
# same split (files, not folders: bogofilter reads a folder argument as a
# maildir).
read_train() { "$work/read_floor" "$corpus/train/spam" "$corpus/train/ham"; }
create() { rm -f "$work/dict.tab"; "$tool" -c "$work/dict.tab" "$corpus/train/spam" "$corpus/train/ham"; }
bogo_train() {
  rm -rf "$work/bogo" && mkdir "$work/bogo"
  bogofilter -d "$work/bogo" -s -B "$corpus"/train/spam/*
  bogofilter -d "$work/bogo" -n -B "$corpus"/train/ham/*
}
read_test() { "$work/read_floor" "$corpus/test/spam" "$corpus/test/ham"; }
verify() { "$tool" -v "$work/dict.tab" "$corpus/test/spam"; "$tool" -v "$work/dict.tab" "$corpus/test/ham"; }
bogo_score() { bogofilter -d "$work/bogo" -T -B "$corpus"/test/spam/* "$corpus"/test/ham/*; }
interleaved read_train create bogo_train
interleaved read_test verify bogo_score
floor_train=${ms[read_train]}
create_ms=${ms[create]}
floor_test=${ms[read_test]}
verify_ms=${ms[verify]}
tokens=$(($(wc -l <"$work/dict.tab") - 1))

# One process per message, ours and bogofilter's, on dictionaries trained on
# the same split: the text form as trained, and the trained tokens filled up
# to 199,999 in lmdb:.
python3 "$repo/bench/fill_dictionary.py" "$work/dict.tab" "$work/dict200k.tab"
"$dict" copy "$work/dict200k.tab" "lmdb:$work/store200k" >/dev/null
mapfile -t sample < <(ls "$corpus"/test/spam/* "$corpus"/test/ham/* | awk 'NR % 60 == 1' | head -n 20)
score_each() { local f; for f in "${sample[@]}"; do "$tool" -s "$work/dict.tab" "$f"; done; }
score_lmdb() { local f; for f in "${sample[@]}"; do "$tool" -s "lmdb:$work/store200k" "$f"; done; }
pipe_lmdb() { local f; for f in "${sample[@]}"; do "$pipe" -t -d "lmdb:$work/store200k" <"$f"; done; }
learn_lmdb() {
  local f
  for f in "${sample[@]}"; do
    "$learn" -d "lmdb:$work/store200k" --spam "$f"
    "$learn" -d "lmdb:$work/store200k" --unspam "$f"
  done
}
bogo_each() { local f; for f in "${sample[@]}"; do bogofilter -d "$work/bogo" -T -B "$f"; done; }
bogo_learn() {
  local f
  for f in "${sample[@]}"; do
    bogofilter -d "$work/bogo" -s -B "$f"
    bogofilter -d "$work/bogo" -S -B "$f"
  done
}
true_each() { local f; for f in "${sample[@]}"; do /bin/true; done; }
interleaved score_each score_lmdb pipe_lmdb bogo_each learn_lmdb bogo_learn true_each
score_each_ms=${ms[score_each]}
bogo_each_ms=${ms[bogo_each]}

# A 199,999-token dictionary, rows sorted and shuffled.
python3 - "$work" <<'PY'
import random, sys
rng = random.Random(13)
letters = "abcdefghijklmnopqrstuvwxyz0123456789"
seen = set()
while len(seen) < 199999:
    seen.add("".join(rng.choice(letters) for _ in range(rng.randint(4, 14))))
rows = sorted(seen)
def write(name, rows):
    with open(f"{sys.argv[1]}/{name}", "w") as out:
        out.write("Token\t1000\t1000\n")
        for text in rows:
            out.write(f"{text}\t{rng.randint(0, 50)}\t{rng.randint(0, 50)}\n")
write("sorted.tab", rows)
rng.shuffle(rows)
write("shuffled.tab", rows)
PY
message=${sample[0]}
sorted_ms=$(median "$tool" -s "$work/sorted.tab" "$message")
shuffled_ms=$(median "$tool" -s "$work/shuffled.tab" "$message")
sort_ms=$(median env LC_ALL=C sort -o "$work/sorted.out" "$work/shuffled.tab")

# Hash flooding: 20,000 tokens made to share one slot under an unkeyed,
# invertible index hash (16 bytes each: eight letters, then the eight bytes
# that bring that hash's state back to one value) against 20,000 tokens of
# the same make with random second halves. Each spam message holds 200 of
# them and comes twice, so the tokens outlive the purge of -c; the index's
# keyed hash should make both cost the same, in -c and in every later load.
python3 - "$work/flood" <<'PY'
import os, random, sys
out = sys.argv[1]
mask, mix = (1 << 64) - 1, 0xff51afd7ed558ccd
def step(state, word):
    mixed = ((state ^ word) * mix) & mask
    return mixed ^ (mixed >> 32)
ends = set(b"\0\t\r\n <>")  # bytes that end a token
rng = random.Random(7)
kept = [b for b in range(256) if b not in ends]
def letters(n):
    return bytes(97 + n // 26 ** i % 26 for i in range(8))
def crafted():
    n = 0
    while True:
        n += 1
        first = letters(n)
        second = (0x5a5a5a5a5a5a5a5a ^ step(0x9e3779b97f4a7c15 ^ 16, int.from_bytes(first, "little"))).to_bytes(8, "little")
        if not ends.intersection(second):
            yield first + second
def scattered():
    n = 0
    while True:
        n += 1
        yield letters(n) + bytes(rng.choice(kept) for _ in range(8))
for name, source in (("crafted", crafted()), ("random", scattered())):
    folder = os.path.join(out, name)
    os.makedirs(folder)
    tokens = [next(source) for _ in range(20000)]
    for m in range(0, len(tokens), 200):
        for copy in "ab":
            with open(os.path.join(folder, f"m{m // 200:03d}{copy}.eml"), "wb") as f:
                f.write(b"Subject: offer\r\n\r\n" + b"\r\n".join(tokens[m:m + 200]) + b"\r\n")
os.makedirs(os.path.join(out, "ham"))
with open(os.path.join(out, "ham", "h1.eml"), "wb") as f:
    f.write(b"Subject: meeting\r\n\r\nthe meeting is at ten\r\n")
PY
flood_create() { rm -f "$work/flood/$1.tab"; "$tool" -c "$work/flood/$1.tab" "$work/flood/$1" "$work/flood/ham"; }
flood_crafted_ms=$(median flood_create crafted)
flood_random_ms=$(median flood_create random)
flood_score_crafted_ms=$(median "$tool" -s "$work/flood/crafted.tab" "$work/flood/ham/h1.eml")
flood_score_random_ms=$(median "$tool" -s "$work/flood/random.tab" "$work/flood/ham/h1.eml")

# Start-up.
start_ours() { local i; for ((i = 0; i < 100; i++)); do "$tool"; done; }
start_true() { local i; for ((i = 0; i < 100; i++)); do /bin/true; done; }
start_ms=$(median start_ours)
true_ms=$(median start_true)

# Filter-host scoring, 8 threads against 1 (messages per second, best of RUNS).
for f in "$corpus"/test/spam/* "$corpus"/test/ham/*; do printf '<FILENAME>%s</FILENAME>\n' "$f"; done >"$work/commands"
# Sixteen passes, so that even 8 threads run long enough (a few hundred ms)
# for their start to stop mattering.
for i in $(seq 16); do cat "$work/commands"; done >"$work/commands16"
host_rate() {  # threads
  local i best=0 rate
  for ((i = 0; i < runs; i++)); do
    rate=$("$host" --library "$lib" --threads "$1" --quiet --load "$work/dict.tab" <"$work/commands16" |
      sed -n 's/.*per second: //p' | tail -1)
    best=$(awk -v a="$best" -v b="${rate:-0}" 'BEGIN {print (b > a) ? b : a}')
  done
  printf '%.0f' "$best"
}
rate1=$(host_rate 1)
rate8=$(host_rate 8)

# Peak memory of training: ours against bogofilter's larger pass.
create_kb=$(peak "$tool" -c "$work/dict2.tab" "$corpus/train/spam" "$corpus/train/ham")
rm -rf "$work/bogo2" && mkdir "$work/bogo2"
bogo_spam_kb=$(peak bogofilter -d "$work/bogo2" -s -B "$corpus"/train/spam/*)
bogo_ham_kb=$(peak bogofilter -d "$work/bogo2" -n -B "$corpus"/train/ham/*)
bogo_kb=$((bogo_spam_kb > bogo_ham_kb ? bogo_spam_kb : bogo_ham_kb))

# The milter's throughput cost behind a private Postfix, and the floors'.
milter_rows=()
if [ "${MILTER:-1}" != 0 ] && [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/postfix ] && [ -x /usr/sbin/smtp-source ]; then
  cmake --build "$build" -j 3 --target rurizuvod-milter >/dev/null
  (cd "$repo" && SOCKETS="unix inet floor libmilter-unix libmilter-inet event-unix event-inet" MESSAGES=800 \
    SESSIONS=8 ROUNDS=$runs bench/milter_bench.sh "$build") >"$work/milter.out" 2>&1 || true
  milter_row() {  # label, pattern of the median line, target
    local line without with
    line=$(grep -m1 "^median with $2" "$work/milter.out" || true)
    without=$(sed -n 's/^median without milter: \([0-9.]*\) msg\/s/\1/p' "$work/milter.out")
    with=$(sed -n 's/.*: \([0-9.]*\) msg\/s.*/\1/p' <<<"$line")
    [ -n "$line" ] && [ -n "$without" ] &&
      milter_rows+=("$(printf '| %s | %s msg/s | %s msg/s | %s%% lost | %s |' "$1" "$with" "$without" \
        "$(awk -v a="$with" -v b="$without" 'BEGIN {printf "%.1f", 100 * (1 - a / b)}')" "$3")")
  }
  milter_row "milter, unix socket / Postfix alone (800 messages, 8 sessions)" "the milter on a unix" "<= 25% lost"
  milter_row "milter, inet socket / Postfix alone" "the milter on a inet" "<= 25% lost"
  milter_row "protocol-only floor, a thread per connection, inet / Postfix alone" "the protocol-only" "-"
  milter_row "libmilter's floor, unix socket / Postfix alone" "the libmilter floor on a unix" "-"
  milter_row "libmilter's floor, inet socket / Postfix alone" "the libmilter floor on an inet" "-"
  milter_row "event loop's floor, unix socket / Postfix alone" "the event loop's floor on a unix" "<= 2/3 of libmilter's"
  milter_row "event loop's floor, inet socket / Postfix alone" "the event loop's floor on an inet" "<= 2/3 of libmilter's"
fi

echo
echo "Corpus: $corpus; median of $runs runs; trained dictionary: $tokens tokens"
echo
echo "| work | rurizuvod | yardstick | ratio | target |"
echo "|---|---|---|---|---|"
row "-c on the train split / bogofilter -s, -n (bulk training)" "$create_ms" "${ms[bogo_train]}" ms "<= 0.1x (10x faster)"
row "-v on both test folders / bogofilter -T (bulk scoring)" "$verify_ms" "${ms[bogo_score]}" ms "<= 0.1x (10x faster)"
row "-c on the train split / read floor" "$create_ms" "$floor_train" ms "<= 3x"
row "-v on both test folders / read floor" "$verify_ms" "$floor_test" ms "<= 3x"
row "20 x rurizuvod-pipe -t, lmdb: (199,999 tokens) / 20 x bogofilter -T" "${ms[pipe_lmdb]}" "$bogo_each_ms" ms "<= 0.5x"
row "20 x -s, lmdb: (199,999 tokens) / 20 x bogofilter -T" "${ms[score_lmdb]}" "$bogo_each_ms" ms "<= 0.5x"
row "20 x rurizuvod-learn --spam, --unspam, lmdb: / bogofilter -s, -S" "${ms[learn_lmdb]}" "${ms[bogo_learn]}" ms "<= 0.4x"
row "20 x -s, text form / 20 x bogofilter -T" "$score_each_ms" "$bogo_each_ms" ms "<= 1x"
row "20 x /bin/true / 20 x bogofilter -T (the floor of one process)" "${ms[true_each]}" "$bogo_each_ms" ms "-"
row "-s, 199,999 tokens sorted / shuffled" "$sorted_ms" "$shuffled_ms" ms "<= 1.5x"
row "-s, 199,999 shuffled / LC_ALL=C sort" "$shuffled_ms" "$sort_ms" ms "<= 1.5x"
row "100 x no arguments / 100 x /bin/true" "$start_ms" "$true_ms" ms "<= 2x"
row "-c, 20,000 crafted colliding tokens / 20,000 random" "$flood_crafted_ms" "$flood_random_ms" ms "<= 1.2x"
row "-s with their dictionaries, crafted / random" "$flood_score_crafted_ms" "$flood_score_random_ms" ms "<= 1.2x"
row "filter host 8 threads / 1 thread" "$rate8" "$rate1" msg/s ">= 6.5x (1 thread >= 17540)"
row "peak memory of -c / bogofilter" "$create_kb" "$bogo_kb" KB "<= 1x"
for line in "${milter_rows[@]}"; do echo "$line"; done
