#!/usr/bin/env bash
# Checks the three ways of installing against a built tree: cmake --install into a scratch prefix,
# scripts/install.sh for a scratch user and back out, and the .deb from cpack, installed into and
# purged from a scratch dpkg root. Exits non-zero on the first fault.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$root_dir/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { printf '[packaging] FAILED: %s\n' "$*" >&2; exit 1; }
pass() { printf '[packaging] ok: %s\n' "$*" >&2; }

# The version, package name and icon sizes as CMake has them, so each is written in one place.
[ -f "$build_dir/zevaraver-build.env" ] || fail "no $build_dir/zevaraver-build.env: configure the build first"
source "$build_dir/zevaraver-build.env"
read -ra icon_sizes <<<"$ZEVARAVER_ICON_SIZES"
[ "${#icon_sizes[@]}" -gt 0 ] || fail "zevaraver-build.env names no icon sizes"

# What every installed tree holds, relative to its prefix.
expected=(
    "bin/zevaraver-fm"
    "bin/zevaraver-render"
    "bin/zevaraver-patch"
    "lib/vst3/ZevarAver FM.vst3/Contents/x86_64-linux/ZevarAver FM.so"
    "lib/lv2/ZevarAver FM.lv2/manifest.ttl"
    "lib/lv2/ZevarAver FM.lv2/dsp.ttl"
    "lib/lv2/ZevarAver FM.lv2/libZevarAver FM.so"
    "share/applications/zevaraver-fm.desktop"
)
for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/zevaraver-fm.png")
done

# 1. cmake --install
prefix="$scratch/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for path in "${expected[@]}"; do
    [ -e "$prefix/$path" ] || fail "cmake --install did not install $path"
done
[ -x "$prefix/bin/zevaraver-fm" ] || fail "the standalone is not executable"
grep -q '^Categories=AudioVideo;Audio;Midi;Music;$' "$prefix/share/applications/zevaraver-fm.desktop" ||
    fail "desktop entry categories"
# Session managers list the applications that can join a session by this key.
grep -q '^X-NSM-Capable=true$' "$prefix/share/applications/zevaraver-fm.desktop" ||
    fail "desktop entry without X-NSM-Capable"
for size in "${icon_sizes[@]}"; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/zevaraver-fm.png" | grep -q "PNG image data, $size x $size" ||
        fail "icon at $size pixels"
done
pass "cmake --install: ${#expected[@]} files where hosts and desktops look"

# 2. scripts/install.sh for one user, then --uninstall
home="$scratch/home"
mkdir -p "$home/.lv2/other.lv2" && touch "$home/.lv2/other.lv2/keep.ttl"
HOME="$home" XDG_DATA_HOME="" ZEVARAVER_BUILD_DIR="$build_dir" bash "$root_dir/scripts/install.sh" >/dev/null 2>&1
user_expected=(".local/bin/zevaraver-fm" ".local/bin/zevaraver-render" ".vst3/ZevarAver FM.vst3/Contents/x86_64-linux/ZevarAver FM.so"
    ".lv2/ZevarAver FM.lv2/manifest.ttl" ".local/share/applications/zevaraver-fm.desktop")
for size in "${icon_sizes[@]}"; do
    user_expected+=(".local/share/icons/hicolor/${size}x${size}/apps/zevaraver-fm.png")
done
for path in "${user_expected[@]}"; do
    [ -e "$home/$path" ] || fail "install.sh did not install ~/$path"
done
HOME="$home" XDG_DATA_HOME="" bash "$root_dir/scripts/install.sh" --uninstall 2>/dev/null
left="$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$left" = "./.lv2 ./.lv2/other.lv2 ./.lv2/other.lv2/keep.ttl " ] ||
    fail "install.sh --uninstall left or removed the wrong things: $left"
pass "install.sh: installed for one user and removed exactly that"

# 3. The Debian package
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb="$build_dir/${ZEVARAVER_PACKAGE_NAME}_${ZEVARAVER_VERSION}_amd64.deb"
[ -f "$deb" ] || fail "cpack did not make $(basename "$deb")"
info="$(dpkg-deb --info "$deb")"
grep -qxF " Package: $ZEVARAVER_PACKAGE_NAME" <<<"$info" || fail "package name"
grep -qxF " Version: $ZEVARAVER_VERSION" <<<"$info" || fail "package version"
grep -q '^ Architecture: amd64$' <<<"$info" || fail "architecture"
depends="$(grep '^ Depends:' <<<"$info" || true)"
for library in libasound2 libc6 libfreetype6 libstdc++6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library (from dpkg-shlibdeps): $depends"
done
contents="$(dpkg-deb --contents "$deb")"
for path in "${expected[@]}"; do
    grep -qF "./usr/$path" <<<"$contents" || fail "the package lacks /usr/$path"
done
if grep -q '\./usr/local/' <<<"$contents"; then fail "the package installs into /usr/local"; fi

# Installed into and purged from a dpkg root of its own; its dependencies are not in that root.
droot="$scratch/dpkg-root"
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
touch "$droot/var/lib/dpkg/status" "$droot/var/lib/dpkg/available"
dpkg_in_root() { dpkg --root="$droot" --force-depends --force-not-root --log=/dev/null "$@"; }
# (dpkg lists the dependencies it cannot find in the scratch root; they are there on a real system.)
dpkg_in_root -i "$deb" > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
for path in "${expected[@]}"; do
    [ -e "$droot/usr/$path" ] || fail "dpkg -i did not install /usr/$path"
done
dpkg-query --root="$droot" -W -f='${Status}\n' "$ZEVARAVER_PACKAGE_NAME" | grep -q 'install ok installed' || fail "dpkg status after -i"
dpkg_in_root --purge "$ZEVARAVER_PACKAGE_NAME" > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --purge failed"; }
leftover="$(cd "$droot" && find . -path './var' -prune -o -type f -print | head -5)"
[ -z "$leftover" ] || fail "dpkg --purge left files: $leftover"
if dpkg-query --root="$droot" -W "$ZEVARAVER_PACKAGE_NAME" >/dev/null 2>&1 && \
    dpkg-query --root="$droot" -W -f='${Status}' "$ZEVARAVER_PACKAGE_NAME" | grep -qv 'not-installed'; then
    fail "dpkg still knows the package after --purge"
fi
pass "$(basename "$deb"): $(grep -c . <<<"$contents") entries, $depends; installs and purges cleanly"
