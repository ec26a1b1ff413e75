# Sourced by the scripts that start the program. Chromium's sandbox, which Qt WebEngine runs its pages
# in, cannot start as root, so root needs QTWEBENGINE_DISABLE_SANDBOX=1. Qt turns the sandbox off
# whenever the variable exists, whatever its value: for any other user it stays unset, unless that
# user set it to something other than 0 on purpose.
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
elif [[ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" || "$QTWEBENGINE_DISABLE_SANDBOX" == 0 ]]; then
    unset QTWEBENGINE_DISABLE_SANDBOX
fi
