#!/usr/bin/env bash
# Runs one libFuzzer harness for as long as wanted, keeping what it finds:
#   scripts/fuzz.sh NAME SECONDS [libFuzzer flags...]
# NAME is a harness of tests/fuzz (fuzz_state, fuzz_midifile, fuzz_vgm, fuzz_patch_tfi, _vgi, _dmp,
# _y12, _opm, _opni). It builds in build-fuzz (clang, ASan + UBSan + libFuzzer, as ./test.sh's clang tree),
# configuring it first if needed; ZEVARAVER_FUZZ_TREE picks another folder, and
# ZEVARAVER_FUZZ_SKIP_BUILD=1 runs what is already built. The corpus grows in TREE/fuzz/NAME/found;
# an input that fails is saved as TREE/fuzz/NAME-crash-... (replay it: TREE/tests/fuzz/NAME FILE).
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$#" -lt 2 ]; then
    echo "usage: scripts/fuzz.sh NAME SECONDS [libFuzzer flags...]" >&2
    exit 2
fi
name="$1"
seconds="$2"
shift 2
tree="${ZEVARAVER_FUZZ_TREE:-$root_dir/build-fuzz}"

if [ "${ZEVARAVER_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
    bash "$root_dir/scripts/setup.sh"
    CC=clang CXX=clang++ cmake -S "$root_dir" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZEVARAVER_SANITIZE=ON -DZEVARAVER_FUZZ=ON >/dev/null
    cmake --build "$tree" --target "$name" -j"$(nproc)"
fi

exec bash "$root_dir/tests/fuzz/run-fuzzer.sh" "$tree/tests/fuzz/$name" "$tree/fuzz/$name" -max_total_time="$seconds" "$@"
