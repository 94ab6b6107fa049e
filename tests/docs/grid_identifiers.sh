#!/usr/bin/env bash
# Prints the grid-memory identifiers that the code registers or looks up as literals, one per
# line with the files that name it: "<identifier><TAB><file> <file>...", sorted; with
# --strings, every string literal of the code instead (one per line, sorted, without repeats).
# Usage: grid_identifiers.sh <source root> [--strings]
#
# An identifier is taken from the arguments of the calls in GridCalls below that hold one. An
# argument that is one string literal gives the identifier itself, a conditional its literal
# alternatives; an identifier put together at run time ("gw_head_" + n) is printed as a
# pattern with <> for every part that is not a literal ("gw_head_<>"). Arguments without any
# literal (a variable, a name built by a function) are left out: the names they carry come
# from tables or from the control file.
set -euo pipefail
root=$1 mode=${2:-}

# The calls, each with the positions (1 the first) of its arguments that hold an identifier:
# the grid memory's registration and look-ups of the model-object base, then the helpers of
# the settings object and the modules that pass an identifier on to them.
GridCalls='RegisterGrid:6 FindGrid:1 RequireGrid:1 RequireOneOf3Grids:1,2,3 RequireOneOf4Grids:1,2,3,4'
GridCalls+=' OptionalGrid:1 RequiredGrid:1'
GridCalls+=' AddSettingsGrid:3 AddFilledGrid:4 NewUnitGrid:2 FindOrAdd:1 RegisterOwnGrid:1 RegisterOwn:5 Register:3'
GridCalls+=' AddGrid:2 ReadStateGrid:2 MakeGrid:1,2 MakeStack:1'

cd "$root"
folders=()
for folder in app setup meteo evaporation soil routing snow lateral framework; do
  [[ -d $folder ]] && folders+=("$folder")
done
[[ ${#folders[@]} -gt 0 ]] || exit 0
find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) | sort |
  GRID_CALLS=$GridCalls STRINGS_ONLY=$([[ $mode == --strings ]] && echo 1 || echo 0) perl -e '
use strict;
use warnings;

my %positions;
for my $call (split " ", $ENV{GRID_CALLS}) {
    my ($name, $list) = split /:/, $call;
    $positions{$name} = [split /,/, $list];
}
my $names = join "|", sort keys %positions;
my $string = qr/"(?:[^"\\\n]|\\.)*"/;
my $char = qr/\x27(?:[^\x27\\\n]|\\.)*\x27/;
# A balanced parenthesis group; strings and characters inside it may hold parentheses.
my $group;
$group = qr/\((?:[^()"\x27]++|$string|$char|(??{ $group }))*\)/;

# Splits text at the separators sep that stand outside parentheses and literals.
sub TopLevelSplit {
    my ($text, $sep) = @_;
    my @parts = ("");
    my $depth = 0;
    while ($text =~ /\G($string|$char|$sep|[()\[\]{}]|[^"\x27()\[\]{}]+?(?=["\x27()\[\]{}]|$sep|$)|.)/gs) {
        my $token = $1;
        if ($depth == 0 && $token =~ /^(?:$sep)$/) { push @parts, ""; next }
        $depth++ if $token =~ /^[(\[{]$/;
        $depth-- if $token =~ /^[)\]}]$/;
        $parts[-1] .= $token;
    }
    return @parts;
}

sub Trim { my ($t) = @_; $t =~ s/^\s+|\s+$//g; return $t }

# The identifiers an argument holds: its literal alternatives, each a literal or a
# concatenation with <> for the parts that are no literal; none without a literal.
sub IdentifiersOf {
    my ($argument) = @_;
    my $text = Trim($argument);
    # (expression).c_str(), std::string(expression) and outer parentheses hold the expression.
    for (;;) {
        my $before = $text;
        $text = Trim($1) if $text =~ /^\((.*)\)\s*\.\s*c_str\(\)$/s;
        $text = Trim($1) if $text =~ /^std::string\((.*)\)$/s;
        $text = Trim($1) if $text =~ /^\((.*)\)$/s && $1 =~ /^(?:[^()]|$group)*$/;
        last if $text eq $before;
    }
    return () unless $text =~ /"/;
    my @alternatives = TopLevelSplit($text, "\\?");
    if (@alternatives == 2) {
        my @choices = TopLevelSplit($alternatives[1], "(?<!:):(?!:)");
        return map { IdentifiersOf($_) } @choices if @choices == 2;
    }
    my @operands = TopLevelSplit($text, "\\+");
    my $pattern = "";
    my $literals = 0;
    for my $operand (map { Trim($_) } @operands) {
        if ($operand =~ /^"((?:[^"\\]|\\.)*)"$/) {
            $pattern .= $1;
            $literals++;
        } else {
            $pattern .= "<>" unless $pattern =~ /<>$/;
        }
    }
    return $literals ? ($pattern) : ();
}

my (%files, %strings);
while (my $file = <STDIN>) {
    chomp $file;
    open my $in, "<", $file or die "$file: $!";
    local $/;
    my $code = <$in>;
    close $in;
    # Comments out, string and character literals kept.
    $code =~ s{($string|$char)|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : " "}gse;
    if ($ENV{STRINGS_ONLY}) {
        $strings{substr($1, 1, -1)} = 1 while $code =~ /($string)/g;
        next;
    }
    while ($code =~ /(?<!\w)($names)\s*($group)/g) {
        my ($call, $arguments) = ($1, substr($2, 1, -1));
        my @arguments = TopLevelSplit($arguments, ",");
        for my $position (@{ $positions{$call} }) {
            next if $position > @arguments;
            $files{$_}{$file} = 1 for IdentifiersOf($arguments[$position - 1]);
        }
    }
}
print map { "$_\n" } sort keys %strings;
for my $identifier (sort keys %files) {
    print $identifier, "\t", join(" ", sort keys %{ $files{$identifier} }), "\n";
}
'
