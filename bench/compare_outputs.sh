#!/usr/bin/env bash
# Records, or checks against a record, everything the CLI prints and writes
# for the real databases, the sample and a generated workload: the trace
# (-t), the listing (-L -v 3), and the export with its progress lines. A
# change meant to keep behaviour must leave every byte the same.
#
#   bench/compare_outputs.sh record DIR [CLI] [MAKE_WORKLOAD]
#   bench/compare_outputs.sh check  DIR [CLI] [MAKE_WORKLOAD]
#
# CLI defaults to build-bench/itdb2m3u, MAKE_WORKLOAD to
# build-bench/tests/itdb_make_workload. check exits 1 on any difference.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
dir=${2:-}
cli=${3:-$root/build-bench/itdb2m3u}
make_workload=${4:-$root/build-bench/tests/itdb_make_workload}

if [[ ($mode != record && $mode != check) || -z $dir ]]; then
    sed -n '7,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
for tool in "$cli" "$make_workload"; do
    [[ -x $tool ]] || { echo "compare_outputs: $tool is not built" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

databases=("$root/examples/sample.itdb")
for name in desktop-1172tracks.itdb small-2tracks.itdb; do
    if [[ -f $root/../shared/realdb/$name ]]; then
        databases+=("$root/../shared/realdb/$name")
    else
        echo "compare_outputs: real database $name not found, left out" >&2
    fi
done
"$make_workload" 3000 "$work/workload-3000.itdb"
databases+=("$work/workload-3000.itdb")

# Outputs of one database into $1; run from inside $1 so that the export's
# progress lines name the same relative directory every time.
outputs_of() {
    local out=$1 db=$2
    mkdir -p "$out"
    (
        cd "$out"
        "$cli" -t -v 0 "$db" >trace.txt 2>/dev/null
        "$cli" -L -v 3 "$db" >listing.txt 2>/dev/null
        "$cli" -v 1 -p /mnt/player "$db" export >progress.txt 2>/dev/null
    )
}

fresh=$work/outputs
for db in "${databases[@]}"; do
    outputs_of "$fresh/$(basename "$db" .itdb)" "$db"
done

if [[ $mode == record ]]; then
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    cp -r "$fresh" "$dir"
    echo "recorded the outputs of ${#databases[@]} databases in $dir"
    exit 0
fi

if diff -r "$dir" "$fresh" >"$work/diff.txt"; then
    echo "outputs of ${#databases[@]} databases are byte-identical to $dir"
else
    head -40 "$work/diff.txt"
    echo "compare_outputs: outputs differ from $dir" >&2
    exit 1
fi
