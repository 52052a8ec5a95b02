#!/usr/bin/env bash
# The bash completion of fw3: what it offers after `fw3 `, after
# `fw3 SUBCOMMAND -`, after -e and --to, set against what the program
# itself lists and accepts.
#   completion_test.sh FW3 COMPLETION EXAMPLES_DIR
set -uo pipefail
fw3=$1 completion=$2 examples=$3
# shellcheck source=/dev/null
source "$completion"
status=0
# The words the completion offers for a command line whose last word is
# being typed: complete "fw3 text -" -> the options of text.
complete_line() {
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _fw3
    printf '%s\n' "${COMPREPLY[@]}"
}
offers() {  # line word...: each word is among the offers
    local line=$1; shift
    local got
    got=$(complete_line "$line")
    for word in "$@"; do
        grep -qxF -- "$word" <<<"$got" || { echo "\"$line\" does not offer $word (offers: $(echo $got))"; status=1; }
    done
}

subcommands=$("$fw3" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
offers "fw3 " $subcommands
offers "fw3 -" --help --version
[ "$(complete_line "fw3 co")" = convert ] || { echo "\"fw3 co\" does not complete to convert"; status=1; }
for sub in $subcommands; do
    options=$("$fw3" "$sub" --help | sed -nE 's/^  (-[^ ]+).*/\1/p' | tr ',' '\n' | sort -u)
    offers "fw3 $sub -" $options
done
formats=$("$fw3" convert --help | grep -oE '\{[a-z,]+\}' | tr -d '{}' | tr ',' ' ')
[ "$(wc -w <<<"$formats")" -ge 10 ] || { echo "fw3 convert --help lists too few formats: $formats"; status=1; }
offers "fw3 convert --to " $formats

# Code pages: each one offered is one fw3 reads a document in.
pages=$(complete_line "fw3 text -e ")
[ "$(wc -w <<<"$pages")" -ge 10 ] || { echo "fw3 text -e offers too few code pages: $pages"; status=1; }
for page in $pages; do
    "$fw3" text -e "$page" "$examples/memo.fw3" >/dev/null 2>&1 || { echo "fw3 refuses the offered code page $page"; status=1; }
done
offers "fw3 convert --encoding 85" 850 852 855 857 858
[ "$status" -eq 0 ] && echo "subcommands, the options of each, formats and $(wc -w <<<"$pages") code pages offered"
exit "$status"
