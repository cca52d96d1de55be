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
# Each in the version node of the release that added it: the calls with
# options in one of their own, so a host that uses them fails to load
# against an older library instead of failing at the call.
versions=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | LC_ALL=C sort)
expected_versions='CloseiTunesDB@@ITUNESDB_0.1
DumpiTunesDB@@ITUNESDB_0.1
OpeniTunesDB@@ITUNESDB_0.1
OpeniTunesDBEx@@ITUNESDB_0.2
SaveiTunesDB@@ITUNESDB_0.1
SaveiTunesDBEx@@ITUNESDB_0.2
g_fDebug@@ITUNESDB_0.1
g_print_result@@ITUNESDB_0.1
phItemSet@@ITUNESDB_0.1'
if [ "$versions" != "$expected_versions" ]; then
    echo "exported symbols are in other version nodes:" >&2
    printf '%s\n' "$versions" >&2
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
