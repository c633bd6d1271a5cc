#!/usr/bin/env bash
# Times `vek-profile` over many profile files in one command against a shell loop of one-file
# runs, with one thread and with two.
#
#   bench/many/time_many.sh [query|calibrate] [FILES] [SAMPLES] [ROUNDS] [FOLDER]
#
# query (the default): FILES (default 20) synthetic profiles of SAMPLES samples each (default
# 100000, seeds 1 to FILES). Each round times `vek-profile query` over all files with
# --threads 1 and with --threads 2, and a shell loop of `vek-profile query --threads 1 FILE`, in
# an order that rotates from round to round so that each meets the same load. It checks that
# the two thread counts write the same bytes.
#
# calibrate: FILES (default 20) profiles of SAMPLES samples each (default 1000000). Each round
# times `vek-profile calibrate` over all files with --threads 1 and with --threads 2, and over
# the first file alone (the measure of one file's memory), in rotating order, and checks that
# the two thread counts write the same bytes.
#
# Every round prints the wall time and the peak resident memory (/usr/bin/time's maximum
# resident set size, in MB; for the shell loop the largest of its runs) of each; at the end the
# medians and their ratios, with the load average before and after. FOLDER (default a new
# folder under /tmp) holds the files, which are removed at the end unless FOLDER was given.
# Needs build/bin/vek-profile and build/bin/vek-profile-synth (the README's build) and
# /usr/bin/time (Debian package time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mode=${1:-query}
case $mode in
    query) default_samples=100000 ;;
    calibrate) default_samples=1000000 ;;
    *) echo "time_many.sh: the mode is query or calibrate, not \"$mode\"" >&2; exit 2 ;;
esac
files=${2:-20}
samples=${3:-$default_samples}
rounds=${4:-5}
if [[ -n ${5:-} ]]; then
    folder=$5
    temporary=
else
    folder=$(mktemp -d /tmp/vek-many-bench-XXXXXX)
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
for program in "$tool" "$synth" /usr/bin/time; do
    [[ -x $program ]] || { echo "time_many.sh: $program is missing; build the tree first" >&2; exit 1; }
done

profiles=()
for ((i = 1; i <= files; ++i)); do
    file=$folder/profile-$samples-$i.json
    [[ -s $file ]] || "$synth" --samples "$samples" --seed "$i" -o "$file"
    profiles+=("$file")
done
echo "$files files of $samples samples, $(du -ch "${profiles[@]}" | tail -1 | cut -f1) in all"

# "SECONDS MEGABYTES" of a command whose standard output goes to the file $out: the wall time
# and the peak resident memory.
out=$folder/out
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$folder/peak" "$@" >"$out"
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v kb="$(tail -1 "$folder/peak")" \
        'BEGIN { printf "%.3f %.0f\n", ns / 1e9, kb / 1024 }'
}
loop() {
    local file
    for file in "${profiles[@]}"; do
        "$tool" query --threads 1 "$file" || return 1
    done
}
export -f loop
export tool

if [[ $mode == query ]]; then
    names=("threads 1" "threads 2" "shell loop")
    run() {
        case $1 in
            0) measure "$tool" query --threads 1 "${profiles[@]}" ;;
            1) measure "$tool" query --threads 2 "${profiles[@]}" ;;
            2) measure bash -c "$(declare -p profiles); loop" ;;
        esac
    }
else
    names=("threads 1" "threads 2" "one file")
    run() {
        case $1 in
            0) measure "$tool" calibrate --threads 1 "${profiles[@]}" --target t --build-id b ;;
            1) measure "$tool" calibrate --threads 2 "${profiles[@]}" --target t --build-id b ;;
            2) measure "$tool" calibrate --threads 1 "${profiles[0]}" --target t --build-id b ;;
        esac
    }
fi

# The two thread counts must agree to the byte.
run 0 >/dev/null
cp "$out" "$folder/one-thread"
run 1 >/dev/null
cmp -s "$out" "$folder/one-thread" || { echo "time_many.sh: --threads 1 and 2 differ" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "load average before: $(load)"
walls=([0]="" [1]="" [2]="")
peaks=([0]="" [1]="" [2]="")
for ((round = 1; round <= rounds; ++round)); do
    line="round $round:"
    for ((k = 0; k < 3; ++k)); do
        which=$(((k + round) % 3))
        read -r wall peak < <(run "$which")
        walls[which]+="$wall "
        peaks[which]+="$peak "
        line+=" ${names[which]} $wall s $peak MB;"
    done
    echo "$line"
done
echo "load average after: $(load)"
medians=()
memory=()
for ((k = 0; k < 3; ++k)); do
    # shellcheck disable=SC2086
    medians+=("$(median ${walls[k]})")
    # shellcheck disable=SC2086
    memory+=("$(median ${peaks[k]})")
    echo "median ${names[k]}: ${medians[k]} s, ${memory[k]} MB"
done
echo "wall, threads 2 / threads 1: $(ratio "${medians[1]}" "${medians[0]}")"
echo "wall, threads 1 / ${names[2]}: $(ratio "${medians[0]}" "${medians[2]}")"
echo "wall, threads 2 / ${names[2]}: $(ratio "${medians[1]}" "${medians[2]}")"
echo "peak memory, threads 1 / ${names[2]}: $(ratio "${memory[0]}" "${memory[2]}")"
echo "peak memory, threads 2 / ${names[2]}: $(ratio "${memory[1]}" "${memory[2]}")"
