#!/usr/bin/env bash
# The browser sandbox in the scripts that start the program: they take QTWEBENGINE_DISABLE_SANDBOX from
# one set-up, which sets it for root and leaves it unset for any other user (Qt turns the sandbox off
# whenever the variable exists, 0 included). Run as root, the other user is nobody.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy that any user can read, wherever the repository lies.
chmod 755 "$work"
cp "$repo/scripts/webengine-env.sh" "$work/" 2>/dev/null || fail "scripts/webengine-env.sh is missing"
chmod 644 "$work/webengine-env.sh" 2>/dev/null || true

# What the variable is after the set-up, for a user ("" for the one running the test) and a value the
# caller had set ("-" for none): its value, or "unset".
after_setup() {
    local user=$1 preset=$2 as=()
    if [[ -n "$user" ]]; then
        as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
    fi
    local environment=(env -u QTWEBENGINE_DISABLE_SANDBOX)
    [[ "$preset" == - ]] || environment+=("QTWEBENGINE_DISABLE_SANDBOX=$preset")
    (cd "$work" && "${environment[@]}" "${as[@]}" bash -c \
        'set -euo pipefail; source ./webengine-env.sh; echo "${QTWEBENGINE_DISABLE_SANDBOX-unset}"')
}

expect() { # user preset wanted
    local got
    got=$(after_setup "$1" "$2" 2>&1) || got="failed: $got"
    [[ "$got" == "$3" ]] || fail "as ${1:-$(id -un)} with '$2' set before: $got, wanted $3"
}

if [[ $(id -u) -eq 0 ]]; then
    other=nobody
    command -v setpriv >/dev/null && id "$other" >/dev/null 2>&1 || {
        # As GoogleTest reports a skip, for CTest and scripts/skip-reasons.sh.
        printf '%s\n' "test_sandbox_env.sh: Skipped" \
            "setpriv or the user nobody is missing: no other user to run the set-up as" "[  SKIPPED ] sandbox_env"
        exit 0
    }
    expect "" - 1
    expect "" 0 1
else
    other="" # the test runs as another user already
fi
expect "$other" - unset
expect "$other" 0 unset
expect "$other" "" unset
expect "$other" 1 1 # a user who turned the sandbox off on purpose keeps it off

# Every script that starts the program takes the variable from this set-up alone.
for script in run.sh screenshots.sh bench.sh; do
    file="$repo/scripts/$script"
    grep -q '^ *source "$repo/scripts/webengine-env.sh"$' "$file" || fail "$script does not use the set-up"
    if lines=$(grep -n 'QTWEBENGINE_DISABLE_SANDBOX' "$file"); then
        fail "$script sets the variable itself: $lines"
    fi
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "sandbox set-up: all cases passed"
