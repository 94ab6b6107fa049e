#!/usr/bin/env bash
# Runs one fragment of docs/module-examples.md on the example catchment: the fragment's sections
# replace those of the same name in cucharas.ctl (sections the example lacks are added), the run
# covers three days on one process and must end normally, with every module that the fragment
# switches on at work on the last day.
# Usage: module_example_test.sh <kelvo> <mpiexec> <examples/cucharas> <module-examples.md> <name>
set -uo pipefail
kelvo=$1 mpiexec=$2 example=$3 reference=$4 name=$5
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1 OMP_WAIT_POLICY=passive
if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
work=$(mktemp -d)
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" && cp -r "$example" "$work/examples/" && cd "$work" || exit 1
ctl=examples/cucharas/cucharas.ctl

# merge <sections> <control file>: the control file with the sections of the first file in
# place of those of the same name (sections it lacks are added at the end).
merge() {
  awk 'FNR == NR { if (/^\[/) section = $1; if (section != "") { body[section] = body[section] $0 "\n"; if (/^\[/) order[++n] = section }; next }
       /^\[/ { skip = ($1 in body); if (skip) { printf "%s", body[$1]; used[$1] = 1 } }
       !skip { print }
       END { for (i = 1; i <= n; i++) if (!used[order[i]]) printf "%s", body[order[i]] }' "$1" "$2"
}
# A fragment "# based on: <other fragment>" is that fragment with its own lines added: its
# comment lines after those of the other (but for the other's checks, "# writes:" and
# "# positive:"), its sections in place of the other's.
resolve() {
  local text base
  text=$(awk -v name="$1" '$0 == "```kelvo " name { inside = 1; next } inside && /^```/ { exit } inside { print }' "$reference")
  [[ -n $text ]] || { echo "FAILED: no fragment \"$1\" in $reference" >&2; return 1; }
  base=$(sed -n 's/^# based on: //p' <<<"$text")
  if [[ -z $base ]]; then printf '%s\n' "$text"; return; fi
  resolve "$base" >"base_$1.ctl" || return 1
  { sed -e '/^\[/,$d' -e '/^# writes: /d' -e '/^# positive: /d' "base_$1.ctl"; sed '/^\[/,$d' <<<"$text"; } >comments.ctl
  sed -n '/^\[/,$p' <<<"$text" >own.ctl
  sed -n '/^\[/,$p' "base_$1.ctl" >base_sections.ctl
  cat comments.ctl
  merge own.ctl base_sections.ctl
}
resolve "$name" >fragment.ctl || exit 1

# A fragment may name commands that make its input files ("# run first: <command>", run in the
# folder above examples/) and lines of the example it changes ("# in the example: <beginning of
# the line> => <new line>"); "# writes: <file>..." names files the run must write, "# positive:
# <file>..." statistics files whose catchment value of the last day must be above 0.
sed -n 's/^# run first: //p' fragment.ctl >first.sh
if [[ -s first.sh ]] && ! bash -e first.sh >first.txt 2>&1; then
  echo "FAILED: the commands of fragment \"$name\" failed: $(cat first.txt)"
  exit 1
fi
sed -n 's/^# in the example: //p' fragment.ctl | while IFS= read -r change; do
  old=${change%% => *} new=${change#* => }
  grep -qF -- "$old" "$ctl" || { echo "FAILED: no line \"$old\" in the example"; exit 1; }
  awk -v old="$old" -v new="$new" 'index($0, old) == 1 { print new; next } { print }' "$ctl" >changed.ctl &&
    mv changed.ctl "$ctl"
done || exit 1

# The fragment's sections in place of the example's; then the rest of the fragment. Lines
# "# in the run: <beginning of a line> => <new line>" change the result (also the fragment's
# own lines, as a fragment based on another changes that one's).
merge fragment.ctl "$ctl" >run.ctl
sed -n 's/^# in the run: //p' fragment.ctl | while IFS= read -r change; do
  old=${change%% => *} new=${change#* => }
  grep -qF -- "$old" run.ctl || { echo "FAILED: no line \"$old\" in the control file of the run"; exit 1; }
  awk -v old="$old" -v new="$new" 'index($0, old) == 1 { print new; next } { print }' run.ctl >changed.ctl &&
    mv changed.ctl run.ctl
done || exit 1
# Three days; the land-use grids at the end of the run only; the outputs in the working folder.
sed -i -e 's/^1994    end year/1990    end year/' -e 's/^12      end month/1       end month/' \
  -e 's/^31      end day/3       end day/' -e 's/^4       write code: every day/3       write code/' \
  -e 's|^[$]set [$]outputs = .*|$set $outputs = ./|' run.ctl
mv run.ctl "$ctl"

"$mpiexec" -np 1 "$kelvo" "$ctl" >console.txt 2>&1 </dev/null
status=$?
if [[ $status -ne 0 ]] || ! grep -q 'reached end of simulation sucessfully' Kelvo_Diag_0.xml; then
  echo "FAILED: fragment \"$name\" ended with status $status"
  grep -E 'level="[01]"' Kelvo_Diag_0.xml | head -20
  exit 1
fi
# Every key of the fragment and of the example is one its reader knows: no WARNING of an
# unknown key.
grep -F 'unknown key' Kelvo_Diag_0.xml | sed "s/^/FAILED: fragment \"$name\": /" | tee -a missing.txt
# The files a fragment names ("# writes: <file>...") hold the three days.
for file in $(sed -n 's/^# writes: //p' fragment.ctl); do
  [[ $(grep -c '^1990' "$file" 2>/dev/null) -ge 3 || ( $file == *.asc && -s $file ) ]] ||
    echo "FAILED: fragment \"$name\" did not write $file" | tee -a missing.txt
done
# In the statistics files a fragment names as "# positive: <file>...", every value is a number
# and the catchment's value (the last column) of the last day is above 0.
for file in $(sed -n 's/^# positive: //p' fragment.ctl); do
  awk -F'\t' '/^ *[0-9]+\t/ { last = $NF; for (i = 5; i <= NF; ++i) if ($i !~ /^ *-?[0-9.]+(e[-+]?[0-9]+)?$/) bad = 1; ++n }
       END { exit !(n > 0 && !bad && last + 0 > 0) }' "$file" 2>/dev/null ||
    echo "FAILED: fragment \"$name\": $file is missing, holds a value that is not a number, or its last value is not above 0: $(tail -1 "$file" 2>/dev/null)" |
    tee -a missing.txt
done
# Every module that the fragment switches on ran to the last day: the log shows its progress
# line of the run's end date.
end=$(awk '/^\[model_time\]/ { inside = 1; next } /^\[/ { inside = 0 }
           inside && $2 == "end" { date[$3] = $1 } END { print date["day"] "." date["month"] "." date["year"] }' "$ctl")
awk '/^\[/ { section = substr($1, 2, length($1) - 2); line = 0; next } { line++ }
     line == 1 && $1 == "1" { print section }' fragment.ctl |
  while read -r module; do
    grep -q "description= \"initializing module $module\"" Kelvo_Diag_0.xml || continue
    grep -qF "description= \"$(printf '%20s' "$module") $end " Kelvo_Diag_0.xml ||
      echo "FAILED: module $module of fragment \"$name\" did not run to the end"
  done | tee -a missing.txt
[[ ! -s missing.txt ]]
