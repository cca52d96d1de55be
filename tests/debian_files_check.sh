#!/bin/sh
# The Debian packaging keeps step with the project: debian/changelog's
# newest version is the project's version, and debian/libitunesdb0.symbols
# lists every name of src/itunesdb.map, and every node, with the version of
# its node (NAME_X.Y gives X.Y.0), and nothing else.
#
# usage: debian_files_check.sh PROJECT_VERSION MAP DEBIAN_DIR
set -eu
version=$1
map=$2
debian=$3
here=$(dirname "$0")
status=0

changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$debian/changelog")
if [ "$changelog_version" != "$version" ]; then
    echo "$debian/changelog is at version '$changelog_version', the project at $version:" >&2
    echo "add a changelog entry for $version (the package is native: no Debian revision)" >&2
    status=1
fi

names=$(sh "$here/map_exports.sh" "$map")
if [ -z "$names" ]; then
    echo "no exports found in $map" >&2
    exit 1
fi
node_version() { printf '%s\n' "$1" | sed -n 's/^[A-Za-z_]*_\([0-9][0-9]*\)\.\([0-9][0-9]*\)$/\1.\2.0/p'; }
expected=$(printf '%s\n' "$names" | {
    nodes=""
    while read -r name node; do
        v=$(node_version "$node")
        [ -n "$v" ] || { echo "node $node of $map does not end in _MAJOR.MINOR" >&2; exit 1; }
        printf '%s@%s %s\n' "$name" "$node" "$v"
        case " $nodes " in *" $node "*) ;; *) nodes="$nodes $node" ;; esac
    done
    for node in $nodes; do printf '%s@%s %s\n' "$node" "$node" "$(node_version "$node")"; done
} | LC_ALL=C sort)
listed=$(sed -n 's/^ \([^ ]*\) \([^ ]*\).*/\1 \2/p' "$debian/libitunesdb0.symbols" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
    echo "$debian/libitunesdb0.symbols differs from $map; it should list:" >&2
    printf '%s\n' "$expected" >&2
    echo "it lists:" >&2
    printf '%s\n' "$listed" >&2
    status=1
fi
exit $status
