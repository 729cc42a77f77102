#!/usr/bin/env bash
# Runs one libFuzzer harness on its corpus folder: writes the harness's seeds into it, then runs with
# the given libFuzzer flags. A finding is saved beside the corpus (NAME-crash-...) and fails the run.
#   run-fuzzer.sh HARNESS CORPUS_DIR [libFuzzer flags...]
set -euo pipefail
harness="$1"
corpus="$2"
shift 2

mkdir -p "$corpus/found"
"$harness" --write-seeds "$corpus/seeds" >/dev/null
# Leak checking stays on; the state harness keeps its processors for the whole run on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$harness" -artifact_prefix="$corpus-" -print_final_stats=1 "$@" "$corpus/found" "$corpus/seeds"
