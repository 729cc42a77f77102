#!/usr/bin/env bash
# Set up (installs what is missing), build, and run every test; exits non-zero on any failure.
#   1. Release build of everything (standalone, VST3, LV2, tools): all tests, GUI and plug-in
#      hosting tests under a virtual display when there is none.
#   2. The LV2 bundle checked with Debian's LV2 tools and run in jalv; the three ways of installing.
#   3. clang build with AddressSanitizer + UndefinedBehaviorSanitizer: the non-GUI tests, then the
#      libFuzzer harnesses of tests/fuzz (the same tree carries their coverage), a few thousand runs each.
#   4. ThreadSanitizer build: the audio thread against the editor and the host for 20 s.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

jobs="$(nproc)"
bash scripts/setup.sh

with_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
    fi
}

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

echo "== Tests"
with_display ctest --test-dir build --output-on-failure -j"$jobs"

echo "== LV2 bundle under Debian's LV2 tools"
bash scripts/check-lv2.sh build

echo "== Installing: cmake --install, scripts/install.sh, the Debian package"
bash scripts/check-packaging.sh build

echo "== Sanitizer build (clang: ASan + UBSan, with libFuzzer's coverage for the harnesses)"
# One tree for both: the harnesses need clang, and the tests run the same under it.
cmake -S . -B build-sanitize-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZEVARAVER_SANITIZE=ON -DZEVARAVER_FUZZ=ON
cmake --build build-sanitize-clang --target zevaraver_chip_tests zevaraver_engine_tests zevaraver_processor_tests zevaraver_midifile_tests \
    zevaraver_patches_tests zevaraver_vgm_tests zevaraver_files_tests zevaraver_wav_tests zevaraver_fuzzers -j"$jobs"

echo "== Tests under sanitizers (non-GUI)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-sanitize-clang --output-on-failure -j"$jobs" -L "chip|engine|processor|formats"

echo "== Fuzzing: each harness a few thousand runs from its seeds"
ctest --test-dir build-sanitize-clang --output-on-failure -j"$jobs" -L fuzz

echo "== Thread sanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVARAVER_SANITIZE=thread
cmake --build build-tsan --target zevaraver_stress_tests -j"$jobs"

echo "== Stress test under the thread sanitizer"
# Any report ends the run with a failure. Kernels that randomise addresses more widely than this
# compiler's sanitizer expects make it stop at start ("unexpected memory mapping"), so the run goes
# without address randomisation, which it does not need.
with_display env TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    setarch "$(uname -m)" -R ctest --test-dir build-tsan --verbose -L stress
