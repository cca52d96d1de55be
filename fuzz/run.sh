#!/usr/bin/env bash
# Builds the fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and runs
# it for a bounded time. Fails on any crash, leak, sanitizer report or
# broken promise the target checks.
#
# usage: fuzz/run.sh [SECONDS] [libFuzzer options...]
#   SECONDS  total fuzzing time (-max_total_time), default 180
# environment:
#   ITDB_FUZZ_BUILD   build directory (default build-fuzz)
#   ITDB_FUZZ_CORPUS  corpus directory to keep and grow across runs
#                     (default: a temporary one, removed afterwards)
#   TMPDIR            where the scratch directory goes, which holds each
#                     input and its export (default /dev/shm when
#                     writable, for speed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
case $seconds in '' | *[!0-9]*) echo "$0: SECONDS must be a whole number" >&2; exit 2 ;; esac

build=${ITDB_FUZZ_BUILD:-$root/build-fuzz}
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    "$root/scripts/install-deps"
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
corpus=${ITDB_FUZZ_CORPUS:-$scratch/corpus}
mkdir -p "$corpus"
seeds=$scratch/seeds
mkdir -p "$seeds"
"$build/itdb_make_seeds" "$seeds"
# The committed regression corpus (ctest replays it too).
cp "$root"/fuzz/corpus/* "$seeds/"
# Each database with its mode byte: 0 as it is, 1 compressed on opening; 2
# and 3 the same with the trace off.
# The real databases are test data: copied for this run only, never kept.
for db in "$root/examples/sample.itdb" "$root"/../shared/realdb/*.itdb; do
    [ -f "$db" ] || continue
    name=$(basename "$db" .itdb)
    { cat "$db"; printf '\000'; } > "$seeds/$name.itdb"
    { cat "$db"; printf '\001'; } > "$seeds/$name-compressed-on-open.itdb"
    { cat "$db"; printf '\002'; } > "$seeds/$name-untraced.itdb"
    { cat "$db"; printf '\003'; } > "$seeds/$name-compressed-on-open-untraced.itdb"
done
echo "seeds: $(ls "$seeds" | wc -l) files; corpus: $corpus"

artifacts=$build/artifacts
mkdir -p "$artifacts"
log=$build/fuzz.log

# Inputs above 64 KiB are cut: the large real database still seeds a real
# run of tracks, and every execution stays fast. TMPDIR inside the scratch
# directory: whatever a crashed run leaves goes with it.
status=0
TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/open_dump_save_fuzzer" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/fuzz/chunks.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$@" "$corpus" "$seeds" >"$log" 2>&1 || status=$?

# The first and the last status lines (with -fork, the last job's summary).
grep -E '^#[0-9]+[[:space:]]+INITED' "$log" | head -n 1 || true
grep -E '^#[0-9]+([[:space:]]+DONE|: cov:)' "$log" | tail -n 1 || true
grep -E '^stat::' "$log" || true
echo "corpus: $(find "$corpus" -type f | wc -l) files; log: $log"

if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|open_dump_save_fuzzer: ' "$log"; then
    grep -E -A30 'ERROR: |runtime error:|open_dump_save_fuzzer: ' "$log" | head -80 >&2 || true
    echo "fuzzing FAILED (exit $status); reproducer in $artifacts/, replay with" >&2
    echo "  $build/open_dump_save_fuzzer $artifacts/<file>" >&2
    exit 1
fi
echo "fuzzing passed: no crash, leak or sanitizer report in ${seconds}s"
