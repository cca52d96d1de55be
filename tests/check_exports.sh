#!/bin/sh
# The plug-in exports its four functions and three globals, and nothing else.
set -eu
lib=$1
expected='CloseiTunesDB
DumpiTunesDB
OpeniTunesDB
SaveiTunesDB
g_fDebug
g_print_result
phItemSet'
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the ABI:" >&2
    printf '%s\n' "$actual" >&2
    exit 1
fi
# Each of them is an undecorated C symbol of the right kind.
nm -D --defined-only "$lib" | awk '
    $3 ~ /iTunesDB$/ && $2 != "T" { bad = 1 }
    $3 ~ /^(g_|ph)/ && $2 != "B" && $2 != "D" { bad = 1 }
    END { exit bad }'
