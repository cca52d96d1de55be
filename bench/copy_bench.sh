#!/usr/bin/env bash
# Throughput of itdb2m3u --copy-to against cp -r of the same files, on the
# same disk: a player's tree of at least 1 GiB of music files (random bytes,
# so nothing dedupes or compresses), copied in rounds that alternate which
# of the two goes first. Each copy is timed alone and with the sync that
# puts its bytes on the disk.
#
# Usage: bench/copy_bench.sh [ROUNDS] [WORKDIR]
#   ROUNDS   rounds of one copy each (default 6)
#   WORKDIR  where the tree and the copies go (default build-bench/copy-bench)
# Needs: itdb2m3u and itdb_make_workload built in build-bench/ (configure
# with -DITDB_BUILD_BENCH=ON -DITDB_BUILD_TESTS=ON), or named by $ITDB2M3U
# and $ITDB_MAKE_WORKLOAD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-6}
work=${2:-$root/build-bench/copy-bench}
itdb2m3u=${ITDB2M3U:-$root/build-bench/itdb2m3u}
make_workload=${ITDB_MAKE_WORKLOAD:-$root/build-bench/tests/itdb_make_workload}
for tool in "$itdb2m3u" "$make_workload"; do
    [ -x "$tool" ] || { echo "$0: $tool is missing (build build-bench with -DITDB_BUILD_BENCH=ON)" >&2; exit 1; }
done

player=$work/player
mkdir -p "$player/iPod_Control/iTunes"
database=$player/iPod_Control/iTunes/iTunesDB
[ -f "$database" ] || "$make_workload" --tracks-only 400 "$database"
# The music files the database names (the host's extensions), each the
# same size, 1 GiB in all at least.
mapfile -t paths < <("$itdb2m3u" -L -v 2 "$database" | sed -n 's/^\t\t\[szPath="\(.*\)"\]$/\1/p' |
    grep -iE '\.(mp3|m4a|m4b|m4p|aac|aa|aif|aiff|wav)$' | sort -u)
count=${#paths[@]}
size=$(( (1024 * 1024 * 1024 + count - 1) / count ))
for path in "${paths[@]}"; do
    file=$player$path
    [ -f "$file" ] && [ "$(stat -c %s "$file")" -eq "$size" ] && continue
    mkdir -p "$(dirname "$file")"
    head -c "$size" /dev/urandom > "$file"
done
bytes=$(( count * size ))
echo "tree: $count music files of $size bytes ($(( bytes / 1000000 )) MB) in $player"

now() { date +%s.%N; }
# Prints "SECONDS SECONDS_WITH_SYNC" for one copy made by the command.
timed() {
    rm -rf "$work/copy"
    sync
    local start end synced
    start=$(now)
    "$@"
    end=$(now)
    sync
    synced=$(now)
    echo "$(echo "$end - $start" | bc -l) $(echo "$synced - $start" | bc -l)"
}
copy_cp() { timed cp -r "$player/iPod_Control/Music" "$work/copy"; }
copy_itdb() { timed "$itdb2m3u" -v 0 --copy-to "$work/copy" "$player"; }

cp_times=()
itdb_times=()
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
        c=$(copy_cp)
        i=$(copy_itdb)
    else
        i=$(copy_itdb)
        c=$(copy_cp)
    fi
    cp_times+=("$c")
    itdb_times+=("$i")
    printf 'round %d: cp %s s (%s s with sync), itdb2m3u %s s (%s s with sync)\n' "$r" $c $i
done
rm -rf "$work/copy"

# The median of column $1 of the lines on standard input.
median() { sort -g -k"$1","$1" | awk -v k="$1" '{v[NR]=$k} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
for column in 1 2; do
    label=$([ "$column" = 1 ] && echo "copy alone" || echo "with sync")
    c=$(printf '%s\n' "${cp_times[@]}" | median "$column")
    i=$(printf '%s\n' "${itdb_times[@]}" | median "$column")
    echo "$label: cp $(echo "$bytes / $c / 1000000" | bc) MB/s, itdb2m3u $(echo "$bytes / $i / 1000000" | bc) MB/s," \
        "itdb2m3u/cp throughput $(echo "scale=3; $c / $i" | bc)"
done
