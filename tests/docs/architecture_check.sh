#!/usr/bin/env bash
# Checks the table of grid-memory identifiers of the architecture document against the code.
# Usage: architecture_check.sh <source root> <architecture.md>
# The table is every row "| `identifier`... | ..." of the section "## The grid memory's
# identifiers"; its first column may name several identifiers, and <...> stands for a part put
# together at run time. Every identifier that the code registers or looks up as a literal
# (grid_identifiers.sh) must stand there: a literal as it is, a pattern of the code (<> for the
# parts that are no literal) as an identifier whose placeholders cover those parts. Every
# identifier of the table must still be in the code: a literal one as a string literal of the
# sources, each fixed part of a pattern inside one. Prints what is missing or unknown and exits
# 1 then.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1 document=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/grid_identifiers.sh" "$root" >"$work/code"
[[ -s $work/code ]] || { echo "no grid identifiers found in the code of $root"; exit 1; }

# The identifiers of the table, one per line, placeholders written as <>.
awk '/^## / { inside = ($0 == "## The grid memory'\''s identifiers"); next }
     inside && /^\| `/ { split($0, cells, "|"); print cells[2] }' "$document" |
  { grep -oE '`[^`]+`' || true; } | tr -d '`' | sed -E 's/<[^>]*>/<>/g' | sort -u >"$work/table"
[[ -s $work/table ]] || { echo "no table of grid identifiers in $document"; exit 1; }

# Every string literal of the sources.
bash "$here/grid_identifiers.sh" "$root" --strings >"$work/literals"

# The comparison, both ways.
status=0
perl -e '
use strict;
use warnings;
my ($codeFile, $tableFile, $literalFile, $document) = @ARGV;
sub Lines { open my $in, "<", $_[0] or die "$_[0]: $!"; chomp(my @lines = <$in>); return grep { $_ ne "" } @lines }
my @table = Lines($tableFile);
my %inTable = map { $_ => 1 } @table;
my $literals = join "\n", Lines($literalFile);
my %literal = map { $_ => 1 } split /\n/, $literals;
my $failed = 0;
# A pattern of the code is documented by an identifier whose placeholders cover its <> parts.
for my $line (Lines($codeFile)) {
    my ($identifier, $files) = split /\t/, $line;
    my $documented = $inTable{$identifier};
    if (!$documented && $identifier =~ /<>/) {
        my $regex = join ".+", map { quotemeta } split /<>/, $identifier, -1;
        $documented = grep { /^$regex$/ } @table;
    }
    next if $documented;
    print "not in the table of $document: $identifier ($files)\n";
    $failed = 1;
}
# A fixed part of a pattern may be joined to the parts around it by "_" in the code.
for my $identifier (@table) {
    my $known = $literal{$identifier};
    if (!$known && $identifier =~ /<>/) {
        $known = 1;
        for my $piece (split /<>/, $identifier) {
            $piece =~ s/^_+|_+$//g;
            $known = 0 if $piece ne "" && index($literals, $piece) < 0;
        }
    }
    next if $known;
    print "not in the code: $identifier\n";
    $failed = 1;
}
exit $failed;
' "$work/code" "$work/table" "$work/literals" "$(basename "$document")" || status=1

[[ $status -eq 0 ]] &&
  echo "grid identifiers complete: $(wc -l <"$work/code") of the code, $(wc -l <"$work/table") in the table"
exit $status
