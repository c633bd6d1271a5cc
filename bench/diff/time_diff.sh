#!/usr/bin/env bash
# Times `vek-profile diff BEFORE AFTER` against the two `vek-profile query` runs it replaces, on
# two synthetic profiles of different seeds and sizes.
#
#   bench/diff/time_diff.sh [SAMPLES] [ROUNDS] [FOLDER]
#
# SAMPLES (default 10000000) is the size of the before profile; the after profile has 10% more
# samples. Each round times both queries back to back and the diff, in alternating order, so that
# the two sides meet the same load; the script prints every round, the medians of wall time and
# their ratio, with the load average before and after. FOLDER (default a new folder under /tmp)
# holds the two files, which are removed at the end unless FOLDER was given. Needs
# build/bin/vek-profile and build/bin/vek-profile-synth (the README's build).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
samples=${1:-10000000}
rounds=${2:-5}
if [[ -n ${3:-} ]]; then
    folder=$3
    temporary=
else
    folder=$(mktemp -d /tmp/vek-diff-bench-XXXXXX)
    temporary=yes
fi
mkdir -p "$folder"
finish() {
    if [[ -n $temporary ]]; then
        rm -rf "$folder"
    fi
}
trap finish EXIT
tool=$root/build/bin/vek-profile
synth=$root/build/bin/vek-profile-synth
for program in "$tool" "$synth"; do
    [[ -x $program ]] || { echo "time_diff.sh: $program is missing; build the tree first" >&2; exit 1; }
done

before=$folder/before.json
after=$folder/after.json
[[ -s $before ]] || "$synth" --samples "$samples" --seed 1 -o "$before"
[[ -s $after ]] || "$synth" --samples $((samples + samples / 10)) --seed 2 -o "$after"
echo "before: $(du -h "$before" | cut -f1), after: $(du -h "$after" | cut -f1)"

# Seconds of wall time of a command whose standard output is dropped.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
queries() {
    "$tool" query "$before" && "$tool" query "$after"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "load average before: $(load)"
pairs=()
diffs=()
for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2 == 1)); then
        pair=$(seconds queries)
        diff=$(seconds "$tool" diff "$before" "$after")
    else
        diff=$(seconds "$tool" diff "$before" "$after")
        pair=$(seconds queries)
    fi
    pairs+=("$pair")
    diffs+=("$diff")
    echo "round $round: two queries $pair s, diff $diff s, ratio $(awk -v d="$diff" -v p="$pair" 'BEGIN { printf "%.3f", d / p }')"
done
echo "load average after: $(load)"
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pair_median=$(median "${pairs[@]}")
diff_median=$(median "${diffs[@]}")
echo "median: two queries $pair_median s, diff $diff_median s, ratio $(awk -v d="$diff_median" -v p="$pair_median" 'BEGIN { printf "%.3f", d / p }')"
