#!/usr/bin/env bash
# Runs a fuzz target for a fixed time from its seed corpus; the corpus it
# grows and any failing input stay in the build folder, never in the tree.
#   run_fuzz.sh <target> <seed corpus> <work folder> <seconds>
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
