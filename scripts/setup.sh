#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and fetches JUCE 8.
# Safe to run again: it only installs or fetches what is missing.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_dir="${ZEVARAVER_DEPS_DIR:-$root_dir/.deps}"
# JUCE: the newest 8.0.x source package of Debian's next release; the project is tested with 8.0.6.
juce_series="8.0"
juce_tested_version="8.0.6"
juce_suite="trixie"
# One line naming the unpacked tree (a folder in $deps_dir) that cmake/FindJuce.cmake builds with.
juce_record="$deps_dir/juce-tree.txt"

log() { printf '[setup] %s\n' "$*" >&2; }
die() { printf '[setup] error: %s\n' "$*" >&2; exit 1; }

# The upstream part of a Debian version, without Debian's repacking suffix: 8.0.6+ds-2 -> 8.0.6.
juce_upstream_of()
{
    local upstream="${1#*:}"
    upstream="${upstream%-*}"
    printf '%s\n' "${upstream%%[!0-9.]*}"
}

juce_in_series() { [[ "$(juce_upstream_of "$1")" =~ ^${juce_series//./\\.}\.[0-9]+(\.|$) ]]; }

# Reads Debian versions of the juce source package, one a line, and prints the newest of the 8.0.x
# series. A newer series may break the build, so it is refused, not taken.
pick_juce_version()
{
    local version best="" others=()
    while IFS= read -r version; do
        [ -n "$version" ] || continue
        if ! juce_in_series "$version"; then
            others+=("$version")
        elif [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then
            best="$version"
        fi
    done
    if [ -z "$best" ]; then
        [ "${#others[@]}" -gt 0 ] || die "the package index offers no juce source package"
        local offered
        printf -v offered '%s, ' "${others[@]}"
        die "the package index offers only JUCE ${offered%, }, not $juce_series.x (tested: $juce_tested_version); pass JUCE_DIR=/path/to/JUCE-$juce_series.x"
    fi
    printf '%s\n' "$best"
}

case "${1:-}" in
    --pick-juce-version) pick_juce_version; exit 0 ;;
    "") ;;
    *) die "usage: scripts/setup.sh [--pick-juce-version < versions]" ;;
esac

as_root()
{
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        die "need root (or sudo) to run: $*"
    fi
}

packages=(
    build-essential g++ cmake pkg-config ccache
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev googletest xvfb xauth xdotool dpkg-dev xz-utils ca-certificates file
    lilv-utils serdi lv2-dev jalv jackd2 libjack-jackd2-dev
    clang libclang-rt-14-dev
    ardour gdb
)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

# npm is only needed for the fonts; a machine may already carry its own node/npm.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- JUCE 8 -----------------------------------------------------------------------------------
# Debian 12 ships JUCE 7, so the source package is taken from the next release through a private
# apt configuration that reuses the mirror this machine is already set up for.

have_system_juce8()
{
    compgen -G "/usr/lib/*/cmake/JUCE-8*" >/dev/null || compgen -G "/usr/lib/cmake/JUCE-8*" >/dev/null
}

debian_mirror()
{
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        # deb822 stanzas: take the URI of the first stanza that is not the security archive.
        uri=$(awk '
            BEGIN { RS = ""; FS = "\n" }
            {
                u = ""; s = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/)   { sub(/^URIs:[ \t]*/, "", $i); split($i, a, /[ \t]+/); u = a[1] }
                    if ($i ~ /^Suites:/) { s = $i }
                }
                if (u != "" && s !~ /security/) { print u; exit }
            }' /etc/apt/sources.list.d/*.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit } }' \
            /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || return 1
    printf '%s\n' "${uri%/}"
}

juce_tree_complete() { [ -f "$1/CMakeLists.txt" ] && [ -f "$1/.zevaraver-complete" ]; }

# The Debian version of an unpacked tree, from its own changelog.
juce_tree_version() { dpkg-parsechangelog -l "$1/debian/changelog" -S Version; }

record_juce_tree()
{
    printf '%s\n' "$1" > "$juce_record.partial"
    mv -f "$juce_record.partial" "$juce_record"
}

# Prints the folder name of the unpacked tree to build with: the recorded one, else one unpacked
# before the record existed (named by its version, as juce-8.0.6 was), which is then recorded.
# Fails when there is none.
unpacked_juce_tree()
{
    local name=""
    [ -f "$juce_record" ] && name=$(head -n 1 "$juce_record")
    if [ -n "$name" ] && juce_tree_complete "$deps_dir/$name"; then
        printf '%s\n' "$name"
        return 0
    fi
    local tree
    name=$(for tree in "$deps_dir/juce-$juce_series".*; do
        if juce_tree_complete "$tree"; then basename "$tree"; fi
    done | sort -V | tail -n 1)
    [ -n "$name" ] || return 1
    record_juce_tree "$name"
    printf '%s\n' "$name"
}

fetch_juce()
{
    local mirror
    mirror=$(debian_mirror) || die "could not find a Debian mirror in the apt configuration"

    local apt_dir="$deps_dir/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps_dir/src"
    printf 'deb-src %s %s main\n' "$mirror" "$juce_suite" > "$apt_dir/sources.list"
    local apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )
    mkdir -p "$apt_dir/sources.list.d"

    apt-get "${apt_opts[@]}" update -qq
    local offered version
    offered=$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null |
        awk '/^Package: / { p = $2 } /^Version: / && p == "juce" { print $2 }' || true)
    version=$(pick_juce_version <<<"$offered")
    log "fetching JUCE $version source package ($juce_suite)"
    (cd "$deps_dir/src" && apt-get "${apt_opts[@]}" source --download-only -qq "juce=$version")

    local name
    name="juce-$(juce_upstream_of "$version")"
    local target="$deps_dir/$name"
    # apt checked the files against the signed index; dpkg-source checks them against the .dsc
    # and applies Debian's patches.
    rm -rf "$target" "$target.tmp"
    # (The .dsc signature itself needs Debian's developer keyring, which is not installed: its
    # warning is expected and kept in the log. The file name has no epoch.)
    if ! dpkg-source -x "$deps_dir/src/juce_${version#*:}.dsc" "$target.tmp" >"$deps_dir/dpkg-source.log" 2>&1; then
        cat "$deps_dir/dpkg-source.log" >&2
        die "could not unpack the JUCE source package"
    fi
    rm -f "$deps_dir"/juce_*.orig.tar.*
    touch "$target.tmp/.zevaraver-complete"
    mv "$target.tmp" "$target"
    record_juce_tree "$name"
    log "JUCE unpacked in $target"
}

if [ -n "${JUCE_DIR:-}" ]; then
    log "using JUCE from JUCE_DIR=$JUCE_DIR"
elif have_system_juce8; then
    log "using the system's JUCE 8"
else
    juce_tree=$(unpacked_juce_tree) || { fetch_juce; juce_tree=$(unpacked_juce_tree); }
    juce_version=$(juce_tree_version "$deps_dir/$juce_tree")
    juce_in_series "$juce_version" ||
        die "$deps_dir/$juce_tree holds JUCE $juce_version, not $juce_series.x: delete it to fetch again"
    juce_upstream=$(juce_upstream_of "$juce_version")
    if [ "$juce_upstream" = "$juce_tested_version" ]; then
        log "using JUCE $juce_version in $deps_dir/$juce_tree, the tested version"
    else
        log "using JUCE $juce_version in $deps_dir/$juce_tree (tested: $juce_tested_version)"
        log "note: JUCE $juce_upstream is not the tested $juce_tested_version; the build and its tests tell whether it works"
    fi
fi

# ---- Fonts ------------------------------------------------------------------------------------
# The three open fonts (SIL Open Font License) that the plug-in embeds. They come from pinned npm
# packages and each file is checked against its own SHA-256, so a changed package cannot slip in.

fonts_dir="$deps_dir/fonts"
font_cache="$deps_dir/cache/npm"

# installed name | package@version | path inside the package | SHA-256
font_pins=(
    "ChakraPetch-Regular.ttf|@expo-google-fonts/chakra-petch@0.4.1|400Regular/ChakraPetch_400Regular.ttf|75a36533799a5354f59fe4263fdb5c4077d80c0284d9c68ca9d518a6a4cf0333"
    "ChakraPetch-Bold.ttf|@expo-google-fonts/chakra-petch@0.4.1|700Bold/ChakraPetch_700Bold.ttf|fb428d38d46b0a9ccb72165157d320c784d9c2e3e84148a06fd5eee325ba1798"
    "VT323-Regular.ttf|@expo-google-fonts/vt323@0.4.1|400Regular/VT323_400Regular.ttf|cee34b1d391e4b77b07b514f2c9c98fb2f60b49d4936fde107d212cceac5e012"
)

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

# The package tarball, packed once into the cache; prints its path.
font_package()
{
    local pkg="$1"
    local tarball_name
    tarball_name="$(printf '%s' "${pkg#@}" | tr '/@' '--').tgz"
    local tarball="$font_cache/$tarball_name"
    if [ ! -s "$tarball" ]; then
        mkdir -p "$font_cache"
        log "fetching $pkg"
        # Packed into a scratch folder and moved in whole, so an interrupted fetch is not cached.
        local scratch packed
        scratch=$(mktemp -d "$font_cache/pack.XXXXXX")
        if ! packed=$(cd "$scratch" && npm pack --silent --cache "$font_cache/npm-cache" "$pkg" | tail -n 1) \
            || [ ! -s "$scratch/$packed" ]; then
            rm -rf "$scratch"
            die "npm pack $pkg failed"
        fi
        mv -f "$scratch/$packed" "$tarball"
        rm -rf "$scratch"
    fi
    printf '%s\n' "$tarball"
}

install_font()
{
    local name="$1" pkg="$2" member="$3" expected="$4"
    local target="$fonts_dir/$name"
    if [ -f "$target" ] && [ "$(sha256_of "$target")" = "$expected" ]; then
        return 0
    fi

    local tarball unpack
    tarball=$(font_package "$pkg")
    unpack=$(mktemp -d "$deps_dir/fonts-unpack.XXXXXX")
    if ! tar -xzf "$tarball" -C "$unpack" "package/$member" 2>/dev/null; then
        rm -rf "$unpack"
        die "$member not found in $tarball (delete the file to fetch it again)"
    fi
    local actual
    actual=$(sha256_of "$unpack/package/$member")
    if [ "$actual" != "$expected" ]; then
        rm -rf "$unpack"
        die "$member from $pkg has SHA-256 $actual, expected $expected (cached package: $tarball)"
    fi

    # Copied beside the target and renamed, so an interrupted run never leaves a partial font.
    mkdir -p "$fonts_dir"
    cp "$unpack/package/$member" "$target.partial"
    mv -f "$target.partial" "$target"
    # The licence travels with the font files.
    local licence="$fonts_dir/${name%%-*}-OFL.txt"
    if tar -xzf "$tarball" -C "$unpack" package/LICENSE_FONT 2>/dev/null; then
        cp "$unpack/package/LICENSE_FONT" "$licence.partial"
        mv -f "$licence.partial" "$licence"
    fi
    rm -rf "$unpack"
    log "installed $target"
}

for pin in "${font_pins[@]}"; do
    IFS='|' read -r font_name font_pkg font_member font_sha <<< "$pin"
    install_font "$font_name" "$font_pkg" "$font_member" "$font_sha"
done
