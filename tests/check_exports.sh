#!/bin/sh
# The plug-in exports its four functions and three globals, and nothing else.
set -eu
lib=$1
expected='CloseiTunesDB
DumpiTunesDB
OpeniTunesDB
OpeniTunesDBEx
SaveiTunesDB
SaveiTunesDBEx
g_fDebug
g_print_result
phItemSet'
# Version nodes show as absolute symbols: they are not exports.
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sed 's/@.*//' | sort)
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
# Nothing of the library's own namespace is imported either: the test
# program's allocation hook, for one, leaves no trace for a host to provide.
if nm -D "$lib" | grep -q '4itdb'; then
    echo "the plug-in refers to internal symbols:" >&2
    nm -D "$lib" | grep '4itdb' >&2
    exit 1
fi
