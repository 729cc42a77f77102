#!/usr/bin/env bash
# Set up (installs what is missing), build, and start the standalone ZevarAver FM.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target ZevarAverFM_Standalone -j"$(nproc)"

app="build/ZevarAverFM_artefacts/Release/Standalone/ZevarAver FM"
if [ -z "${DISPLAY:-}" ]; then
    echo "No X display (DISPLAY is not set): the app is built at '$app'." >&2
    echo "Start it from a desktop session, or under a virtual one: xvfb-run -a \"$app\"" >&2
    exit 1
fi
exec "$app" "$@"
