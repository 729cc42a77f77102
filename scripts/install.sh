#!/usr/bin/env bash
# Installs ZevarAver FM for the current user, without root:
#   ~/.local/bin        zevaraver-fm (the standalone), zevaraver-render and zevaraver-patch
#   ~/.vst3, ~/.lv2     the VST3 and LV2 bundles
#   ~/.local/share      the desktop entry, the icons and the font licences
# Every file installed is listed in ~/.local/share/zevaraver-fm/installed-files, and
#   scripts/install.sh --uninstall
# removes exactly those files (and the folders that held only them).
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ZEVARAVER_BUILD_DIR:-$root_dir/build}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
manifest="$data_home/zevaraver-fm/installed-files"

log() { printf '[install] %s\n' "$*" >&2; }
die() { printf '[install] error: %s\n' "$*" >&2; exit 1; }

uninstall()
{
    [ -f "$manifest" ] || die "nothing to remove: $manifest does not exist"
    # Files first, then the folders this script created, deepest first and only when empty.
    grep '^file ' "$manifest" | cut -d' ' -f2- | while IFS= read -r path; do rm -f -- "$path"; done
    local created
    created="$(grep '^folder ' "$manifest.folders" 2>/dev/null | cut -d' ' -f2- || true)"
    rm -f -- "$manifest" "$manifest.folders"
    [ -n "$created" ] && printf '%s\n' "$created" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
        while IFS= read -r folder; do rmdir -- "$folder" 2>/dev/null || true; done
    log "removed ZevarAver FM"
}

case "${1:-}" in
    --uninstall) uninstall; exit 0 ;;
    "") ;;
    *) die "usage: scripts/install.sh [--uninstall]" ;;
esac

if [ ! -d "$build_dir" ]; then
    bash "$root_dir/scripts/setup.sh"
    cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target ZevarAverFM_Standalone ZevarAverFM_VST3 ZevarAverFM_LV2 zevaraver-render zevaraver-patch \
    zevaraver_icons -j"$(nproc)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage" "$stage.folders" "$stage.files"' EXIT
cmake --install "$build_dir" --prefix "$stage" >/dev/null

# Where each part of the staged tree goes for one user.
map_path()
{
    case "$1" in
        bin/*) printf '%s\n' "$HOME/.local/bin/${1#bin/}" ;;
        lib/vst3/*) printf '%s\n' "$HOME/.vst3/${1#lib/vst3/}" ;;
        lib/lv2/*) printf '%s\n' "$HOME/.lv2/${1#lib/lv2/}" ;;
        share/*) printf '%s\n' "$data_home/${1#share/}" ;;
        *) return 1 ;;
    esac
}

if [ -f "$manifest" ]; then
    log "replacing the earlier installation"
    "$0" --uninstall
fi
# Kept beside the staged tree until everything is in place, then moved next to the manifest.
folders="$stage.folders"
installed="$stage.files"
: > "$folders"
# Creates a folder and its missing parents, noting each one created so that uninstalling removes it.
make_folder()
{
    local folder="$1" missing=()
    while [ ! -d "$folder" ]; do
        missing+=("$folder")
        folder="$(dirname -- "$folder")"
    done
    local i
    for ((i = ${#missing[@]} - 1; i >= 0; i--)); do
        mkdir -- "${missing[i]}"
        printf 'folder %s\n' "${missing[i]}" >> "$folders"
    done
}
make_folder "$(dirname "$manifest")"
: > "$installed"
(cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r relative; do
    target="$(map_path "$relative")" || die "unexpected file in the install tree: $relative"
    make_folder "$(dirname "$target")"
    cp -p "$stage/$relative" "$target"
    printf 'file %s\n' "$target" >> "$installed"
done
mv "$folders" "$manifest.folders"
mv "$installed" "$manifest"
log "installed $(grep -c '^file ' "$manifest") files; remove them with scripts/install.sh --uninstall"
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) log "note: $HOME/.local/bin is not on your PATH" ;;
esac
