#!/bin/sh
# The plug-in exports what src/itunesdb.map lists, each in the version node
# the map puts it in, and nothing else; functions as code, globals as data.
#
# usage: check_exports.sh LIBRARY [MAP]
set -eu
lib=$1
map=${2:-$(dirname "$0")/../src/itunesdb.map}

expected=$(sh "$(dirname "$0")/map_exports.sh" "$map" | sort)
if [ -z "$expected" ]; then
    echo "no exports found in $map" >&2
    exit 1
fi

# The version nodes show as absolute symbols: not exports. Every other
# defined symbol is NAME@@NODE (its default version).
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { split($3, v, "@@"); print v[1], v[2] }' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from $map:" >&2
    echo "expected:" >&2
    printf '%s\n' "$expected" >&2
    echo "exported:" >&2
    printf '%s\n' "$actual" >&2
    exit 1
fi
nodes=$(printf '%s\n' "$expected" | awk '{ print $2 }' | sort -u)
for node in $nodes; do
    if ! nm -D --defined-only "$lib" | awk -v n="$node" '$2 == "A" && $3 == n { found = 1 } END { exit !found }'; then
        echo "version node $node is not defined" >&2
        exit 1
    fi
done

# Each of them is an undecorated C symbol of the right kind: the functions
# code, the globals data.
nm -D --defined-only "$lib" | awk '
    $2 == "A" { next }
    { split($3, v, "@@"); name = v[1] }
    name ~ /(iTunesDB(Ex)?|^Itdb[A-Z][A-Za-z]*)$/ { if ($2 != "T") { print "not code: " name; bad = 1 }; next }
    name ~ /^(g_|ph)/ { if ($2 != "B" && $2 != "D") { print "not data: " name; bad = 1 }; next }
    { print "neither a function nor a global of the ABI: " name; bad = 1 }
    END { exit bad }' >&2
# Nothing of the library's own namespace is imported either: the test
# program's allocation hook, for one, leaves no trace for a host to provide.
if nm -D "$lib" | grep -q '4itdb'; then
    echo "the plug-in refers to internal symbols:" >&2
    nm -D "$lib" | grep '4itdb' >&2
    exit 1
fi
