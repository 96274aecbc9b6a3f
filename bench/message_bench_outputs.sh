#!/usr/bin/env bash
# Checks by hand that two builds of rurizuvod print and save the same bytes on
# a corpus: -c (output and dictionary file), -m into a copy, -v on both test
# folders in each calculation mode, and -s on a sample of messages.
# Only the "Time Taken" lines are masked. Not a test: run it before and after
# a change to the reading, tokenizing or scoring path.
#
# Usage: bench/message_bench_outputs.sh OLD_BINARY NEW_BINARY [CORPUS_DIR]
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(realpath "${3:-/work/corpus}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
filterKey='HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quorvex\Quorvex\Agents\MTA\Filters\MTAFILTER'

# run NAME ARGS...: output of one command of $tool (times masked) and its exit
# status, into NAME. Each build works in its own folder under the same
# relative file names, so printed paths match.
run() {
  local name=$1 status=0
  shift
  RURIZUVOD_REGISTRY=$name.reg "$tool" "$@" >"$name.raw" || status=$?
  sed 's/^Time Taken: [0-9]* milliseconds$/Time Taken: -/' "$name.raw" >"$name"
  echo "exit status $status" >>"$name"
}

for who in old new; do
  tool=${!who}
  mkdir "$work/$who"
  cd "$work/$who"
  run c -c dict.tab "$corpus/train/spam" "$corpus/train/ham"
  cp dict.tab merged.tab
  run m -m merged.tab "$corpus/test/spam" "$corpus/test/ham"
  for folder in spam ham; do
    run "v.$folder" -v dict.tab "$corpus/test/$folder"  # mode 2, the default
    for mode in 0 1; do
      printf 'REGEDIT4\r\n\r\n[%s]\r\n"Bayesian Calculation Mode"=dword:0000000%s\r\n' "$filterKey" "$mode" \
        >"v$mode.$folder.reg"
      run "v$mode.$folder" -v dict.tab "$corpus/test/$folder"
    done
  done
  : >s
  for message in $(ls "$corpus"/test/spam/* "$corpus"/test/ham/* | awk 'NR % 50 == 1'); do
    run one -s dict.tab "$message"
    cat one >>s
  done
done

failed=0
for file in c dict.tab m merged.tab v.spam v0.spam v1.spam v.ham v0.ham v1.ham s; do
  if cmp -s "$work/old/$file" "$work/new/$file"; then
    echo "same: $file"
  else
    echo "DIFFERENT: $file"
    diff "$work/old/$file" "$work/new/$file" | head -n 6 || true
    failed=1
  fi
done
exit $failed
