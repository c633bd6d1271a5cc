#!/usr/bin/env bash
# Times vek-profile's default query against the same answer from SQLite and PostgreSQL, on one
# synthetic profile, and checks that all three give the same numbers.
#
#   bench/sql/compare.sh [SAMPLES] [FOLDER]
#
# SAMPLES (default 1000000) is the size of the profile vek-profile-synth writes. FOLDER keeps the
# files (a profile.json already there is used as it is); without it they go to a temporary folder
# that is removed at the end. Needs build/bin/vek-profile and build/bin/vek-profile-synth
# (the README's build), sqlite3 (Debian: sqlite3) and, for the PostgreSQL column, initdb, pg_ctl
# and psql on PATH or in Debian's /usr/lib/postgresql/*/bin (Debian: postgresql); without them
# that column is skipped.
#
# The databases get the samples already placed on the normalised timeline, written by
# `vek-profile query --samples N --format csv`: the wrap of the 32-bit counters, the common
# origin and the crop of the initial entry span are done for them, and that export is not timed.
# Their times are the load of that CSV file and the query in default_query.sql.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
samples=${1:-1000000}
if [[ -n ${2:-} ]]; then
    folder=$2
    temporary=
else
    folder=$(mktemp -d)
    temporary=yes
fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
cluster=$folder/postgres
as=()
# Stops the PostgreSQL cluster if it runs, and removes a temporary folder.
finish() {
    if [[ -f $cluster/data/postmaster.pid ]]; then
        "${as[@]}" pg_ctl -D "$cluster/data" -m fast stop >/dev/null || true
    fi
    if [[ -n $temporary ]]; then
        rm -rf "$folder"
    fi
}
trap finish EXIT
tool=$root/build/bin/vek-profile
synth=$root/build/bin/vek-profile-synth
for program in "$tool" "$synth"; do
    [[ -x $program ]] || { echo "compare.sh: $program is missing; build the tree first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "compare.sh: sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }

profile=$folder/profile.json
placed=$folder/placed.csv
[[ -s $profile ]] || "$synth" --samples "$samples" -o "$profile"

# Seconds of wall time of a command, its standard output to $1.
seconds() {
    local out=$1
    shift
    local start end
    start=$(date +%s%N)
    "$@" >"$out"
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# vek-profile: from the file on disk to the answer, three runs.
runs=()
for _ in 1 2 3; do
    runs+=("$(seconds "$folder/tool.csv" "$tool" query "$profile" --format csv)")
done
tool_seconds=$(median3 "${runs[@]}")
# The integer columns, in the order default_query.sql gives them.
tail -n +2 "$folder/tool.csv" | tr -d '\r' | cut -d, -f1-5,7,10-14 >"$folder/tool.txt"

matched=$(tail -n +2 "$folder/tool.csv" | awk -F, '{ n += $2 } END { print n }')
"$tool" query "$profile" --samples "$matched" --format csv >"$placed"

columns="physical_tile INTEGER, start_offset BIGINT, duration BIGINT, phase BIGINT, epoch BIGINT,
         kind TEXT, operation TEXT, kernel TEXT, metadata TEXT"

# SQLite, in memory: the load alone, then the load and the query; the query's time is the
# difference.
load=(-cmd "CREATE TABLE samples ($columns);" -cmd ".mode csv" -cmd ".import --skip 1 $placed samples")
sqlite_load=$(seconds /dev/null sqlite3 "${load[@]}" :memory: .quit)
sqlite_both=$(seconds "$folder/sqlite.txt" sqlite3 "${load[@]}" :memory: ".read $here/default_query.sql")
sqlite_query=$(awk -v a="$sqlite_both" -v b="$sqlite_load" 'BEGIN { printf "%.3f", a - b }')
tr -d '"\r' <"$folder/sqlite.txt" >"$folder/sqlite.cmp" && mv "$folder/sqlite.cmp" "$folder/sqlite.txt"
cmp -s "$folder/tool.txt" "$folder/sqlite.txt" || {
    echo "compare.sh: SQLite's answer differs from vek-profile's:" >&2
    diff "$folder/tool.txt" "$folder/sqlite.txt" >&2
    exit 1
}

# PostgreSQL: a throw-away cluster on a socket in the folder, run as the folder's owner or, for
# root, as the postgres user.
pg_load=skipped
pg_query=skipped
for bin in /usr/lib/postgresql/*/bin; do
    [[ -x $bin/initdb ]] && PATH=$PATH:$bin
done
if [[ $(id -u) == 0 ]]; then
    as=(runuser -u postgres --)
fi
if ! command -v initdb >/dev/null || ! command -v pg_ctl >/dev/null || ! command -v psql >/dev/null; then
    echo "compare.sh: initdb, pg_ctl or psql missing (apt-get install postgresql); PostgreSQL skipped" >&2
elif [[ $(id -u) == 0 ]] && ! id postgres >/dev/null 2>&1; then
    echo "compare.sh: run as root and no postgres user; PostgreSQL skipped" >&2
else
    if [[ $(id -u) == 0 ]]; then
        chmod 755 "$folder"
        chmod 644 "$placed"
    fi
    rm -rf "$cluster"
    mkdir -p "$cluster"
    [[ $(id -u) == 0 ]] && chown postgres "$cluster"
    "${as[@]}" initdb -D "$cluster/data" -A trust -U postgres --locale=C >"$cluster/initdb.log"
    "${as[@]}" pg_ctl -D "$cluster/data" -l "$cluster/server.log" -w \
        -o "-k $cluster -p 5499 -c listen_addresses=''" start >/dev/null
    psql -h "$cluster" -p 5499 -U postgres -X -q -A -F, -t >"$folder/postgres.out" <<SQL
\timing on
CREATE TEMP TABLE samples ($columns);
\copy samples FROM '$placed' WITH (FORMAT csv, HEADER true, FORCE_NOT_NULL (kind, operation, kernel))
\i $here/default_query.sql
SQL
    pg_load=$(grep '^Time' "$folder/postgres.out" | sed -n 2p | awk '{ printf "%.3f", $2 / 1000 }')
    pg_query=$(grep '^Time' "$folder/postgres.out" | sed -n 3p | awk '{ printf "%.3f", $2 / 1000 }')
    grep -v '^Time' "$folder/postgres.out" | grep -v '^$' >"$folder/postgres.txt"
    cmp -s "$folder/tool.txt" "$folder/postgres.txt" ||
        {
            echo "compare.sh: PostgreSQL's answer differs from vek-profile's:" >&2
            diff "$folder/tool.txt" "$folder/postgres.txt" >&2
            exit 1
        }
fi

kept=
[[ -z $temporary ]] && kept="; files in $folder"
echo "profile: $samples samples, $(du -m "$profile" | cut -f1) MB; $matched samples placed$kept"
echo "every engine gave the same $(wc -l <"$folder/tool.txt") groups"
printf '%-12s %14s %14s\n' engine "load (s)" "query (s)"
printf '%-12s %14s %14.3f   (file to answer, median of 3)\n' vek-profile - "$tool_seconds"
printf '%-12s %14s %14s\n' SQLite "$sqlite_load" "$sqlite_query"
printf '%-12s %14s %14s\n' PostgreSQL "$pg_load" "$pg_query"
