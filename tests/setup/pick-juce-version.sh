#!/usr/bin/env bash
# scripts/setup.sh's choice among the juce source packages an index offers, without the network:
# the newest 8.0.x by Debian's ordering, and a one-line refusal when there is none.
set -euo pipefail
setup="${1:?usage: pick-juce-version.sh path/to/scripts/setup.sh}"
passed=0
failed=0

# expect_pick EXPECTED OFFERED...
expect_pick()
{
    local expected="$1" got
    shift
    got=$(printf '%s\n' "$@" | bash "$setup" --pick-juce-version 2>&1) || true
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: offered %s, expected %s, got: %s\n' "$*" "$expected" "$got"
    fi
}

# expect_refusal OFFERED...
expect_refusal()
{
    local got status=0
    got=$(printf '%s\n' "$@" | bash "$setup" --pick-juce-version 2>&1) || status=$?
    if [ "$status" -ne 0 ] && [ "$(grep -c . <<<"$got")" = 1 ] && grep -q '^\[setup\] error: .*8\.0\.x' <<<"$got"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: offered %s, expected a one-line refusal, got (status %s): %s\n' "$*" "$status" "$got"
    fi
}

expect_pick 8.0.6+ds-2 8.0.6+ds-2
expect_pick 8.0.10+ds-1 8.0.6+ds-2 8.0.10+ds-1 8.0.9+ds-3
expect_pick 8.0.7+ds-1 8.1.0+ds-1 8.0.7+ds-1 9.0.0+ds-1
expect_pick 8.0.7+ds-1 8.0.7~rc1+ds-1 8.0.7+ds-1
expect_pick 1:8.0.5-1 8.0.7+ds-1 1:8.0.5-1
expect_refusal 8.1.0+ds-1
expect_refusal 9.0.2+ds-1 8.1.1+ds-2
expect_refusal 7.0.12+ds-1 18.0.1-1 8.00.1-1

# An empty index is refused too, in its own words.
got=$(bash "$setup" --pick-juce-version </dev/null 2>&1) && status=0 || status=$?
if [ "$status" -ne 0 ] && [ "$got" = "[setup] error: the package index offers no juce source package" ]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    printf 'FAILED: an empty index gave (status %s): %s\n' "$status" "$got"
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
