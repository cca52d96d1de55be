#!/bin/sh
# Runs the CLI on a copy of a real database that is cut right after the
# CLI's first read of it: the open must fail (exit 1), never kill the
# process with a signal.
#   cut_file_check.sh CLI SHIM DATABASE
set -u
cli=$1
shim=$2
database=$3
if [ ! -f "$database" ]; then
    # CI requires the real databases; a developer's clone may lack them.
    if [ "${ITDB_REQUIRE_REALDB:-0}" = 1 ]; then
        echo "FAIL: $database not found (ITDB_REQUIRE_REALDB=1)" >&2
        exit 1
    fi
    echo "SKIP: $database not found" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$database" "$work/db.itdb"
chmod u+w "$work/db.itdb"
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
