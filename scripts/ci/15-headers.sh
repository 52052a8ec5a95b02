#!/usr/bin/env bash
# Include what you use: every header compiles alone (as C++20 with g++ and,
# where installed, clang++; the public C headers also as C11), and no source
# or header leans on another header for a standard name it uses
# (scripts/check-includes.sh). What one standard library brings along
# another leaves out: GCC 14's libstdc++ gives less than GCC 12's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
build=${FW3_BUILD_ROOT:-build}/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t headers < <(find include src tools tests bench fuzz -name '*.h' | sort)
compilers=(g++)
command -v clang++ >/dev/null && compilers+=(clang++)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One check a header and compiler: "compiler language standard header".
for header in "${headers[@]}"; do
    for cxx in "${compilers[@]}"; do echo "$cxx c++ c++20 $header"; done
    case $header in include/*) echo "gcc c c11 $header" ;; esac
done >"$work/checks"
# Each check as a script of its own: a translation unit that includes the
# header and nothing else, compiled with the definitions and include
# directories of a source file of the header's directory (the build's own,
# from compile_commands.json: of those that include it, else of all, the one
# with the most), or with every include directory of the build where the
# directory has none.
perl -MText::ParseWords -e '
    my ($db, $work, $top, $checks) = @ARGV;
    open(my $in, "<", $db) or die "$db: $!\n";
    my $json = do { local $/; <$in> };
    my (%flags_of_dir, %sources_of_dir, %all_includes);
    while ($json =~ /"command": "((?:[^"\\]|\\.)*)",\s*"file": "([^"]*)"/g) {
        my ($command, $file) = ($1, $2);
        $command =~ s/\\(["\\])/$1/g;
        my @words = shellwords($command);
        my @flags;
        for (my $i = 0; $i < @words; ++$i) {
            if ($words[$i] =~ /^-[DI]./) { push @flags, $words[$i]; }
            elsif ($words[$i] eq "-isystem") { push @flags, "-isystem", $words[++$i]; }
        }
        $all_includes{$_} = 1 for grep { /^-I/ } @flags;
        (my $dir = $file) =~ s{/[^/]*$}{};
        # The source of the directory with the most definitions and
        # include directories: the one that sees most of its headers.
        $flags_of_dir{$dir} = \@flags if !$flags_of_dir{$dir} || @flags > @{ $flags_of_dir{$dir} };
        push @{ $sources_of_dir{$dir} }, [$file, \@flags];
    }
    # The flags of a source that includes the header, where one of its
    # directory does (a header may need definitions only its users have).
    my $flags_of_user = sub {
        my ($dir, $name) = @_;
        my $best;
        for my $source (@{ $sources_of_dir{$dir} || [] }) {
            open(my $f, "<", $source->[0]) or next;
            my $text = do { local $/; <$f> };
            next unless $text =~ /#include "(?:[^"]*\/)?\Q$name\E"/;
            $best = $source->[1] if !$best || @{ $source->[1] } > @$best;
        }
        return $best;
    };
    my @fallback = sort keys %all_includes;
    open(my $list, "<", $checks) or die;
    my $n = 0;
    while (my $check = <$list>) {
        chomp $check;
        my ($cc, $lang, $std, $header) = split / /, $check;
        (my $dir = "$top/$header") =~ s{/[^/]*$}{};
        (my $name = $header) =~ s{^.*/}{};
        my @flags = @{ $flags_of_user->($dir, $name) || $flags_of_dir{$dir} || \@fallback };
        my $q = sub { my $s = shift; $s =~ s/\x27/\x27\\\x27\x27/g; "\x27$s\x27" };
        ++$n;
        open(my $out, ">", "$work/check-$n.sh") or die;
        print $out "printf \x27#include \"%s\"\\n\x27 ", $q->("$top/$header"), " >$work/tu-$n.$lang\n";
        print $out join(" ", map { $q->($_) } $cc, "-x", $lang, "-std=$std", "-fsyntax-only", "-Wall", "-Wextra",
                        "-Werror", @flags, "$work/tu-$n.$lang"), " 2>$work/err-$n ||\n";
        print $out "{ echo ", $q->("$header does not compile alone ($cc -std=$std):"), "; head -20 $work/err-$n; exit 1; }\n";
    }
' "$build/compile_commands.json" "$work" "$PWD" "$work/checks"
failed=0
find "$work" -name 'check-*.sh' | xargs -P "$(jobs)" -n 1 sh || failed=1
bash scripts/check-includes.sh $(find include src tools tests bench fuzz -name '*.h' -o -name '*.cpp' | sort) || failed=1
[ "$failed" -eq 0 ] &&
    summary "${#headers[@]} headers compile alone with ${compilers[*]}; every file includes what it uses"
exit "$failed"
