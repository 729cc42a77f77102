#!/usr/bin/env bash
# Checks the built LV2 bundle with Debian's own LV2 tools: lv2ls finds its URI, lv2info shows its
# ports as the processor has them, and jalv runs it headless for two seconds against a JACK server
# with the dummy driver. Exits non-zero on the first fault.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$root_dir/build}" && pwd)"
bundle="$build_dir/ZevarAverFM_artefacts/Release/LV2/ZevarAver FM.lv2"
scratch="$(mktemp -d)"
jack_pid=""
cleanup()
{
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() { printf '[lv2] FAILED: %s\n' "$*" >&2; exit 1; }
pass() { printf '[lv2] ok: %s\n' "$*" >&2; }

# The URI as CMake has it, so it is written in one place.
[ -f "$build_dir/zevaraver-build.env" ] || fail "no $build_dir/zevaraver-build.env: configure the build first"
source "$build_dir/zevaraver-build.env"
uri="$ZEVARAVER_LV2_URI"

[ -d "$bundle" ] || fail "no bundle at $bundle"
grep -qF "<$uri>" "$bundle/manifest.ttl" || fail "manifest.ttl does not name $uri"
# Only the build's bundle is visible, whatever the machine has installed, beside LV2's own core
# description (package lv2-dev), which tells tools what an instrument is.
mkdir -p "$scratch/spec"
[ -d /usr/lib/lv2/core.lv2 ] || fail "LV2's core bundle /usr/lib/lv2/core.lv2 is missing (package lv2-dev)"
ln -s /usr/lib/lv2/core.lv2 "$scratch/spec/core.lv2"
export LV2_PATH="$(dirname "$bundle"):$scratch/spec"

lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri: $(lv2ls | tr '\n' ' ')"
pass "lv2ls lists $uri"

lv2info "$uri" > "$scratch/lv2info.txt" 2>"$scratch/lv2info.err" || fail "lv2info failed: $(head -3 "$scratch/lv2info.err")"
[ ! -s "$scratch/lv2info.err" ] || fail "lv2info reported: $(head -3 "$scratch/lv2info.err")"
grep -qE '^[[:space:]]*Name:[[:space:]]+ZevarAver FM$' "$scratch/lv2info.txt" || fail "lv2info shows another name"
grep -qE '^[[:space:]]*Class:[[:space:]]+Instrument Plugin$' "$scratch/lv2info.txt" || fail "lv2info does not class it as an instrument"
# One block per port: count the kinds.
ports="$(awk '
    /^[ \t]*Port [0-9]+:/ { if (p != "") print p; p = "" ; next }
    /Type:/ || /^[ \t]+http:\/\/lv2plug.in\/ns\/(lv2core|ext\/atom)#/ { p = p " " $NF }
    END { if (p != "") print p }' "$scratch/lv2info.txt")"
audio_out="$(grep -c 'AudioPort' <<<"$ports" || true)"
# The parameters are LV2 parameters (below), so the only control inputs are the host's switches.
control_in="$(grep 'ControlPort' <<<"$ports" | grep -c 'InputPort' || true)"
atom_in="$(grep 'AtomPort' <<<"$ports" | grep -c 'InputPort' || true)"
[ "$audio_out" = 2 ] || fail "expected 2 audio ports, lv2info shows $audio_out"
[ "$atom_in" = 1 ] || fail "expected 1 atom (MIDI) input, lv2info shows $atom_in"
[ "$control_in" = 2 ] || fail "expected 2 control inputs (free-wheeling, enabled), lv2info shows $control_in"
pass "lv2info: an instrument with 1 MIDI (atom) input, 2 audio outputs"

# The parameters are LV2 parameters (patch:writable) in the bundle's dsp.ttl; serdi parses it as a
# host would (a bad escape fails here), and each must carry the processor's name, range and default.
reference="$scratch/reference"
"$build_dir/tests/zevaraver-host-reference" "$reference" || fail "zevaraver-host-reference failed"
serdi -o ntriples "$bundle/dsp.ttl" > "$scratch/dsp.nt" 2>"$scratch/serdi.err" ||
    fail "dsp.ttl does not parse: $(head -3 "$scratch/serdi.err")"
[ ! -s "$scratch/serdi.err" ] || fail "dsp.ttl has errors: $(head -3 "$scratch/serdi.err")"
published="$(awk -v base="<$uri:" '
    function value(s) { sub(/^"/, "", s); sub(/"(\^\^.*)?$/, "", s); return s }
    index($1, base) == 1 {
        id = substr($1, length(base) + 1); sub(/>$/, "", id)
        if ($2 ~ /rdf-schema#label>$/) { line = $0; sub(/^[^"]*"/, "", line); sub(/" \.$/, "", line); label[id] = line }
        if ($2 ~ /lv2core#minimum>$/) lo[id] = value($3)
        if ($2 ~ /lv2core#maximum>$/) hi[id] = value($3)
        if ($2 ~ /lv2core#default>$/) def[id] = value($3)
    }
    $1 == "<'"$uri"'>" && $2 ~ /patch#writable>$/ { id = $3; sub("^" base, "", id); sub(/>$/, "", id); writable[id] = 1 }
    END { for (id in writable) printf "%s\t%s\t%g\t%g\t%g\n", id, label[id], lo[id], hi[id], def[id] }' "$scratch/dsp.nt" | sort)"
expected="$(awk -F'\t' '{ printf "%s\t%s\t%g\t%g\t%g\n", $1, $2, $3, $4, $5 }' "$reference/ranges.txt" | sort)"
grep -qF '<http://lv2plug.in/ns/ext/atom#supports> <http://lv2plug.in/ns/ext/midi#MidiEvent>' "$scratch/dsp.nt" ||
    fail "the atom input does not take MIDI events"
# As many as the processor has (the 53 of the first releases, then Mode and Part).
count="$(grep -c . <<<"$published" || true)"
wanted="$(grep -c . <<<"$expected" || true)"
[ "$wanted" -ge 53 ] || fail "the processor's reference lists $wanted parameters, fewer than 53"
[ "$count" = "$wanted" ] || fail "expected $wanted writable parameters in dsp.ttl, found $count"
if [ "$published" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$published") | head -10 >&2
    fail "the published parameters differ from the processor's (above: < processor, > dsp.ttl)"
fi
grep -qF '\\\\\\\\' <(grep -F 'rdfs:label' "$bundle/dsp.ttl") || fail "the SSG-EG texts lost their backslashes"
pass "dsp.ttl: $count parameters with the processor's names, ranges and defaults"

# The 46 programs are the bundle's presets, which lv2info lists by name (in an order of its own).
presets="$(awk '/^[ \t]*Presets:/ { on = 1; next } on && /^\t         [^ ]/ { sub(/^\t +/, ""); print; next } { on = 0 }' \
    "$scratch/lv2info.txt" | LC_ALL=C sort)"
programs="$(awk -F'\t' '$1 == "program" { sub(/\r$/, "", $2); print $2 }' "$reference/description.txt" | LC_ALL=C sort)"
[ "$(grep -c . <<<"$programs" || true)" = 46 ] || fail "the processor's reference lists $(grep -c . <<<"$programs") programs, not 46"
if [ "$presets" != "$programs" ]; then
    diff <(printf '%s\n' "$programs") <(printf '%s\n' "$presets") | head -10 >&2
    fail "lv2info's presets differ from the programs (above: < processor, > lv2info)"
fi
pass "lv2info lists the 46 programs as presets, by name"

# jalv runs the plug-in against a JACK server with the dummy driver, for two seconds.
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="zevaraver-check-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$scratch/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start: $(tail -3 "$scratch/jackd.log")"
    sleep 0.1
done
# jalv reads commands from its input; an input held open for three seconds keeps it running.
{ sleep 3; } | timeout -s INT -k 5 2 jalv -n zevaraver-check "$uri" > "$scratch/jalv.log" 2>&1 &
jalv_pid=$!
sleep 1
jack_lsp > "$scratch/ports.txt" 2>&1 || true
set +e
wait "$jalv_pid"
status=$?
set -e
grep -q '^zevaraver-check:' "$scratch/ports.txt" || fail "jalv's client never appeared on the JACK server"
# 124 is timeout's: jalv was still running after two seconds and stopped on SIGINT, as wanted.
if [ "$status" != 124 ]; then
    tail -5 "$scratch/jalv.log" >&2
    fail "jalv ended with status $status instead of running until stopped"
fi
if grep -qiE 'error|segmentation|abort' "$scratch/jalv.log"; then
    grep -iE 'error|segmentation|abort' "$scratch/jalv.log" | head -5 >&2
    fail "jalv reported errors"
fi
kill -0 "$jack_pid" 2>/dev/null || fail "jackd died while jalv ran"
pass "jalv ran the plug-in for two seconds on a dummy JACK server and stopped cleanly"
