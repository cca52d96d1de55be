#!/usr/bin/env bash
# The open of a database beside many On-The-Go files: their names exactly
# as the player writes them against the same names in lower case, which the
# lookup in any case finds in one reading of the directory. Rounds alternate
# which of the two goes first; the medians are compared with the target (the
# names in another case take at most twice as long).
#
# Usage: bench/player_files_bench.sh [FILES] [ROUNDS] [WORKDIR]
#   FILES    On-The-Go files in each tree (default 10000)
#   ROUNDS   rounds of one open each (default 6)
#   WORKDIR  where the two trees go (default build-bench/player-files-bench)
# Needs: itdb2m3u built in build-bench/, or named by $ITDB2M3U.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-10000}
rounds=${2:-6}
work=${3:-$root/build-bench/player-files-bench}
itdb2m3u=${ITDB2M3U:-$root/build-bench/itdb2m3u}
[ -x "$itdb2m3u" ] || { echo "$0: $itdb2m3u is missing (build build-bench)" >&2; exit 1; }

# One entry each, naming the first track of the sample database.
entry() { printf 'mhpo\x14\0\0\0\x04\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0'; }
for tree in exact lower; do
    dir=$work/$tree
    [ -f "$dir/done-$files" ] && continue
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$root/examples/sample.itdb" "$dir/iTunesDB"
    entry > "$work/entry"
    for ((n = 0; n < files; n++)); do
        name=OTGPlaylistInfo
        ((n == 0)) || name=${name}_$n
        [ "$tree" = lower ] && name=${name,,}
        cp "$work/entry" "$dir/$name"
    done
    touch "$dir/done-$files"
done

now() { date +%s.%N; }
timed() {
    local start end
    start=$(now)
    "$itdb2m3u" -v 0 "$work/$1/iTunesDB"
    end=$(now)
    echo "$end - $start" | bc -l
}
exact_times=()
lower_times=()
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
        e=$(timed exact)
        l=$(timed lower)
    else
        l=$(timed lower)
        e=$(timed exact)
    fi
    exact_times+=("$e")
    lower_times+=("$l")
    printf 'round %d: exact names %.3f s, lower case %.3f s\n' "$r" "$e" "$l"
done

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
e=$(printf '%s\n' "${exact_times[@]}" | median)
l=$(printf '%s\n' "${lower_times[@]}" | median)
ratio=$(echo "$l / $e" | bc -l)
printf '%d files: exact names %.3f s, lower case %.3f s (medians): ratio %.2f, target at most 2: %s\n' \
    "$files" "$e" "$l" "$ratio" "$(echo "$ratio <= 2" | bc -l | sed 's/1/met/;s/0/missed/')"
