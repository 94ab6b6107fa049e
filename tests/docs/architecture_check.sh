#!/usr/bin/env bash
# Checks the table of grid-memory identifiers of the architecture document against the code.
# Usage: architecture_check.sh <source root> <architecture.md>
# The table is every row "| `identifier`... | ..." of the section "## The grid memory's
# identifiers"; its first column may name several identifiers, and <...> stands for a part put
# together at run time. Every identifier that the code registers or looks up as a literal
# (grid_identifiers.sh) must stand there: a literal as it is, a pattern of the code (<> for the
# parts that are no literal) as an identifier whose placeholders cover those parts. Every
# identifier of the table must still be in the code: a literal one as a string literal of the
# sources, each fixed part of a pattern inside one. The table of "## Folders" must name every
# folder with sources, and the chief sources and classes it names must be there. Prints what is
# missing or unknown and exits 1 then.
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

# The table of folders: every folder of the code that holds sources has its row, every row's
# folder holds sources, and what its last column names is there: a file (`name.h/.cpp`,
# `name.cpp`, `name.h`, or a bare stem of a source of the folder) and, after "class", a class
# or struct declared in the folder.
(cd "$root" && for folder in app setup meteo evaporation soil routing snow lateral framework; do
  if [[ -d $folder ]]; then find "$folder" \( -name '*.cpp' -o -name '*.h' \) -printf '%h/\n'; fi
done | sort -u) >"$work/folders"
awk '/^## / { inside = ($0 == "## Folders"); next }
     inside && /^\| `[^`]*\/` \|/ { print }' "$document" >"$work/folder_rows"
perl -e '
use strict;
use warnings;
my ($root, $folderFile, $rowFile, $document) = @ARGV;
sub Lines { open my $in, "<", $_[0] or die "$_[0]: $!"; chomp(my @lines = <$in>); return grep { $_ ne "" } @lines }
my %code = map { $_ => 1 } Lines($folderFile);
my $failed = 0;
my %rows;
for my $row (Lines($rowFile)) {
    my @cells = split /\|/, $row;
    my ($folder) = $cells[1] =~ /`([^`]+)`/;
    $rows{$folder} = 1;
    if (!$code{$folder}) { print "folder of $document without sources: $folder\n"; $failed = 1; next }
    my $chief = $cells[-1];
    my @files = glob("$root/$folder*.cpp $root/$folder*.h");
    my $text = join "", map { local $/; open my $in, "<", $_ or die; <$in> } @files;
    while ($chief =~ /(class\s+)?`([A-Za-z_0-9.\/]+)`/g) {
        my ($isClass, $name) = ($1, $2);
        my @wanted;
        if ($isClass) {
            next if $text =~ /\b(class|struct)\s+\Q$name\E\b[^;]/;
            print "class of $document not declared in $folder: $name\n"; $failed = 1; next;
        }
        if ($name =~ m{^(\w+)\.h/\.cpp$}) { @wanted = ("$1.h", "$1.cpp") }
        elsif ($name =~ /^\w+\.(h|cpp)$/) { @wanted = ($name) }
        elsif ($name =~ /^[a-z_0-9]+$/) { @wanted = grep { -e "$root/$folder$_" } ("$name.h", "$name.cpp"); @wanted = ("$name.h or $name.cpp") unless @wanted }
        for my $file (@wanted) {
            next if -e "$root/$folder$file";
            print "chief source of $document not in $folder: $file\n"; $failed = 1;
        }
    }
}
for my $folder (sort keys %code) {
    next if $rows{$folder};
    print "folder not in the table of $document: $folder\n"; $failed = 1;
}
print "folders complete: " . scalar(keys %rows) . " in the table\n" unless $failed;
exit $failed;
' "$root" "$work/folders" "$work/folder_rows" "$(basename "$document")" || status=1
exit $status
