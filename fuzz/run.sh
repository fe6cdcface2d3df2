#!/usr/bin/env bash
# Runs the fuzzers side by side and prints a line for each. Fails if any of them finds something.
# usage: fuzz/run.sh BUILD SECONDS JOBS [NAME...]
# A fuzzer's corpus, log and findings stay in BUILD/runs/NAME, and its next run goes on from that corpus.
set -euo pipefail

build=$1 seconds=$2 jobs=$3
names=("${@:4}")
((${#names[@]})) || mapfile -t names < <(basename -s _fuzzer.cpp "$(dirname "${BASH_SOURCE[0]}")"/*_fuzzer.cpp)

run_one() {
  local name=$1 fuzzer=$build/$1_fuzzer folder=$build/runs/$1
  local log=$folder/log
  # Leaks are looked for once, at the end. Doing so after each run would cost as much as the run, as would the
  # entropic schedule.
  local options=(-timeout=60 -rss_limit_mb=4096 -detect_leaks=0 -entropic=0)
  mkdir -p "$folder/corpus"
  if ! { "$fuzzer" --write-seeds="$folder/corpus" &&
    "$fuzzer" "$folder/corpus" -max_total_time="$seconds" -artifact_prefix="$(realpath "$folder")/" "${options[@]}"; } >"$log" 2>&1; then
    printf '%-16s FAILED, see %s\n' "$name" "$log"
    grep -E 'ERROR|SUMMARY|runtime error|^Fault|Assertion .* failed|written to' "$log" | sed 's/^/    /'
    return 1
  fi
  awk -v name="$name" '/INITED/ { seeded = $4 } /DONE/ { edges = $4 } /^Done/ { runs = $2; time = $5 }
    END { printf "%-16s %9d runs in %d s, %d edges (%d at the start)\n", name, runs, time, edges, seeded }' "$log"
}

export -f run_one
export build seconds
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
