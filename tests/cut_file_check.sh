#!/bin/sh
# Runs the CLI on a generated database (1,000 tracks, about 1.7 MB, far
# more than one read takes) that is cut right after the CLI's first read
# of it: the open must fail (exit 1), never kill the process with a signal.
#   cut_file_check.sh CLI SHIM MAKE_WORKLOAD
set -u
cli=$1
shim=$2
make_workload=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$make_workload" 1000 "$work/db.itdb"; then
    echo "FAIL: no database made by $make_workload" >&2
    exit 1
fi
size=$(wc -c < "$work/db.itdb")
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ITDB_CUT_PATH="$work/db.itdb" LD_PRELOAD="$shim" "$cli" -L "$work/db.itdb" > "$work/out" 2> "$work/err"
status=$?
cut=$(wc -c < "$work/db.itdb")
if [ "$cut" -ge "$size" ]; then
    echo "FAIL: the file was not cut ($cut of $size bytes)" >&2
    exit 1
fi
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status on a file cut to $cut of $size bytes, expected 1" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "exit 1 on a file cut to $cut of $size bytes"
