#!/usr/bin/env bash
# Rejects files that are not UTF-8, carry a byte-order mark, CR bytes or trailing blanks.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r -d '' file; do
    case "$file" in tests/data/*) continue ;; esac
    if ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then echo "not UTF-8: $file"; status=1; fi
    if head -c 3 "$file" | grep -q $'\xef\xbb\xbf'; then echo "byte-order mark: $file"; status=1; fi
    if grep -q $'\r' "$file"; then echo "CR bytes: $file"; status=1; fi
    if grep -nE '[[:blank:]]+$' "$file" >/dev/null; then echo "trailing blanks: $file"; status=1; fi
done < <(git ls-files -z -- '*.cpp' '*.h' '*.ui' '*.txt' '*.cmake' '*.sh' '*.md' '*.js' '*.qrc')
exit $status
