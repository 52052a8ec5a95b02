#!/usr/bin/env bash
# Include what you use: each source and header that names one of these
# standard names includes the header that declares it, itself. What another
# header happens to bring along differs from one standard library release to
# the next (GCC 14's brings less than GCC 12's).
#   check-includes.sh FILE...   prints "FILE: NAME needs <HEADER>", fails if any
set -uo pipefail
# name (an extended regular expression, matched outside comments) and header
table='
\b(u?int(8|16|32|64)_t|U?INT(8|16|32|64)_MAX|uintptr_t|intptr_t)\b cstdint
\bstd::(find|find_if|sort|stable_sort|min|max|min_element|max_element|copy|fill|reverse|any_of|all_of|none_of|count|count_if|remove_if|lower_bound|upper_bound|equal|unique|transform|clamp|max_element|search|mismatch)\b algorithm
\bstd::(string)\b string
\bstd::string_view\b string_view
\bstd::vector\b vector
\bstd::(unique_ptr|make_unique|shared_ptr|make_shared)\b memory
\bstd::function\b functional
\bstd::optional\b optional
\bstd::(mutex|lock_guard|unique_lock)\b mutex
\bstd::condition_variable\b condition_variable
\bstd::thread\b thread
\bstd::atomic\b atomic
\bstd::(map|multimap)\b map
\bstd::(set|multiset)\b set
\bstd::unordered_map\b unordered_map
\bstd::unordered_set\b unordered_set
\bstd::deque\b deque
\bstd::list\b list
\bstd::array\b array
\bstd::(pair|move|swap|exchange|forward)\b utility
\bstd::(ostringstream|istringstream|stringstream)\b sstream
\bstd::(cout|cerr|cin)\b iostream
\bstd::(ifstream|ofstream|fstream)\b fstream
\bstd::(runtime_error|invalid_argument|logic_error|out_of_range)\b stdexcept
\bstd::(memcpy|memset|memcmp|strlen|strerror|strcmp|strncmp|memmove|memchr)\b cstring
\bstd::span\b span
\bstd::(numeric_limits)\b limits
\bstd::(accumulate|iota)\b numeric
\bstd::filesystem\b filesystem
\bstd::chrono\b chrono
\bstd::(size_t|ptrdiff_t|byte|nullptr_t)\b cstddef
'
# One perl (perl-base is part of every Debian system) for all the files.
TABLE=$table perl -e '
    my @rules = map { [split / /] } grep { /\S/ } split /\n/, $ENV{TABLE};
    my %c_names = (cstdint => [qw(stdint.h inttypes.h cinttypes)], cstring => ["string.h"], cstddef => ["stddef.h"]);
    my $status = 0;
    for my $file (@ARGV) {
        open(my $in, "<", $file) or die "$file: $!\n";
        my (%included, $code);
        while (my $line = <$in>) {
            $included{$1} = 1 if $line =~ /^#include <([a-z_]+(?:\.h)?)>/;
            $line =~ s{//.*$}{};                   # comments
            $line =~ s/"(?:[^"\\]|\\.)*"/""/g;     # string literals
            $code .= $line;
        }
        for my $rule (@rules) {
            my ($pattern, $header) = @$rule;
            next if $included{$header} || grep { $included{$_} } @{ $c_names{$header} || [] };
            if ($code =~ /($pattern)/) {
                print "$file: $1 needs <$header>\n";
                $status = 1;
            }
        }
    }
    exit $status;
' "$@"
