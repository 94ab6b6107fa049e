# The values of the dated binary grids of a run folder (<stem>_YYYYMMDD.HHH, double values) as
# text, one value a line with the digits that give the same double back, each file into the
# same relative name under the text folder: one process for all the grids of a run, where a
# reader per file (od) would start two processes for each. A subfolder that holds a run of its
# own (its log modell_0.log), such as the shorter runs a test keeps inside the run folder, is
# left out: the grids of a run lie in the folder it ran in.
# Usage: perl dated_grids_as_text.pl <run folder> <text folder>
use strict;
use warnings;
use File::Find;
use File::Path qw(make_path);

my ($run, $text) = @ARGV;
die "usage: dated_grids_as_text.pl <run folder> <text folder>\n" unless defined $text && -d $run;
$run =~ s{(.)/+$}{$1};
find({ no_chdir => 1, wanted => sub {
  my $file = $File::Find::name;
  if (-d $file && $file ne $run && -e "$file/modell_0.log") { $File::Find::prune = 1; return; }
  return unless -f $file && $file =~ /_[0-9]{8}\.[0-9]{3}$/;
  my $relative = substr($file, length($run) + 1);
  open(my $in, '<:raw', $file) or die "$file: $!\n";
  local $/;
  my $bytes = <$in>;
  close($in);
  (my $folder = "$text/$relative") =~ s{/[^/]*$}{};
  make_path($folder);
  open(my $out, '>', "$text/$relative") or die "$text/$relative: $!\n";
  print $out map { sprintf("%.17g\n", $_) } unpack('d*', $bytes);
  close($out);
} }, $run);
