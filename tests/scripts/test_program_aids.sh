#!/usr/bin/env bash
# The program users run carries none of the screenshot tour and automatic sign-in, which read an account
# and its password from the environment: not one of their variables' names is in it. The build with the
# tour (kovrel-tour) shows that the names would be found if they were there.
# Usage: test_program_aids.sh <kovrel> <kovrel-tour>
set -euo pipefail
program=$1
tour=$2
failures=0
for name in KOVREL_SCREENSHOT_LOGIN KOVREL_SCREENSHOT_DIR KOVREL_SCREENSHOT_ACCOUNT; do
    if grep -qaF "$name" "$program"; then
        echo "FAIL: $program reads $name"
        failures=$((failures + 1))
    fi
    if ! grep -qaF "$name" "$tour"; then
        echo "FAIL: $tour does not read $name"
        failures=$((failures + 1))
    fi
done
if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "program aids: only in $(basename "$tour")"
