#!/usr/bin/env bash
# The manual page fw3(1) as man shows it (man -l): no formatting warnings,
# and every subcommand and every option that `fw3 SUBCOMMAND --help` lists
# is in it, so the page cannot fall behind the program.
#   manual_test.sh FW3 PAGE
set -euo pipefail
fw3=$1 page=$2
source "$(dirname "$0")/skip.sh"
require_command man man-db Manual.NamesEverySubcommandAndOption
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "man -l $page warns:"
    echo "$warnings"
    exit 1
fi
# The page as text, hyphens and quotes as typed.
text=$(MANWIDTH=200 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | sed 's/‐/-/g')
grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" && grep -q "^EXIT STATUS" <<<"$text" || {
    echo "$page lacks NAME, SYNOPSIS or EXIT STATUS"
    exit 1
}
status=0
subcommands=$("$fw3" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$subcommands" ] || { echo "fw3 --help lists no subcommands"; exit 1; }
for sub in $subcommands; do
    grep -qE "(^|[ |])$sub( |$)" <<<"$text" || { echo "the page does not name the subcommand $sub"; status=1; }
    for option in $("$fw3" "$sub" --help | sed -nE 's/^  (-[^ ]+).*/\1/p' | tr ',' '\n' | sort -u); do
        grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|$)" <<<"$text" ||
            { echo "the page does not name $option of fw3 $sub"; status=1; }
    done
done
grep -q -- "--version" <<<"$text" || { echo "the page does not name --version"; status=1; }
[ "$status" -eq 0 ] && echo "$page: no warnings; $(wc -w <<<"$subcommands") subcommands and their options named"
exit "$status"
