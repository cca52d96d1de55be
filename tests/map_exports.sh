#!/bin/sh
# Prints "NAME NODE" for every name under a node's "global:" in a linker
# version script (comments and the local: catch-all left out), sorted.
#
# usage: map_exports.sh MAP
set -eu
sed 's,/\*.*\*/,,; s,/\*.*,,; s,.*\*/,,' "$1" | awk '
    /^[A-Za-z_][A-Za-z0-9_.]*[[:space:]]*\{/ { node = $1; sub(/\{.*/, "", node); scope = ""; next }
    /global:/ { scope = "global"; next }
    /local:/ { scope = "local"; next }
    /^[[:space:]]*\}/ { node = ""; next }
    scope == "global" && node != "" {
        for (i = 1; i <= NF; i++) { name = $i; sub(/;$/, "", name); if (name != "") print name, node }
    }' | LC_ALL=C sort
