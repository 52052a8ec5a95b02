#!/usr/bin/env bash
# The shared-mime-info entry: a database built from it alone knows files
# named *.fw3, in any case, as Framework III documents (the format has no
# signature, so only the name tells).
#   mime_test.sh PACKAGE.xml
set -euo pipefail
package=$1
source "$(dirname "$0")/skip.sh"
require_command update-mime-database shared-mime-info Mime.FilesNamedFw3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$package" "$work/mime/packages/"
update-mime-database "$work/mime" 2>&1
# globs2 lines are weight:type:pattern; the pattern is matched in any case
# unless the line says cs.
line=$(grep -E '^[0-9]+:application/x-framework3:\*\.fw3$' "$work/mime/globs2") ||
    { echo "globs2 has no *.fw3 for application/x-framework3:"; cat "$work/mime/globs2"; exit 1; }
grep -q "application/x-framework3" "$work/mime/types" || { echo "the type is not in the database"; exit 1; }
grep -q "Framework III document" "$work/mime/application/x-framework3.xml" ||
    { echo "the type has no comment"; exit 1; }
echo "globs2: $line"
