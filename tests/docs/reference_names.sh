#!/usr/bin/env bash
# Prints the names that the control-file readers look up, one per line, sorted: section headers
# as "[name]", keys and keywords as they stand. Usage: reference_names.sh <source root>
#
# The names are found in the sources by the calls that look them up:
# - sections: FindSection, InitLakes, ReadLakeModelSection and ReadSingleGrid with a literal
#   "[name]", a constant named ...Section holding one, and the module sections, whose names
#   the run hands to the module factory (Make...(..., "name")), and sections numbered by their
#   element ("[name_" + std::to_string(n) + "]", listed as "[name_<n>]");
# - keys: the first literal argument of the key readers of the blocks and key lines (table
#   KeyReaders below), "key=" searches of control-file lines, and the key tables of the readers
#   (arrays of names that a reader runs through).
# A new key read through any of these calls shows up here, so the reference test fails until
# the key is documented.
set -euo pipefail
root=$1
folders=(app setup meteo evaporation soil routing snow lateral framework)
sources() { find "${folders[@]}" \( -name "*.cpp" -o -name "*.h" \) 2>/dev/null | sort || true; }

# The code of every source without its comments, read once.
# Storage content files and netCDF attributes are not the control file: their readers are left out.
all_code=$(cd "$root" && sources | grep -vE '_storage\.|netcdf_' | xargs sed -e 's|//.*$||')
code() { printf '%s\n' "$all_code"; }

# The readers of keys in blocks ("key = value;"), key lines and descriptions; the key is their
# first string literal.
KeyReaders='ReadScalarKey|ReadLayerList|HasBlockKey|RequiredReal|OptionalReal|OptionalInteger|RequiredList'
KeyReaders+='|OptionalList|ReadList|KeyValueText|required|withDefault|keys\.Has|keys\.Read|RealOrDefault'
KeyReaders+='|line\.ReadFlag|line\.ReadConcentration|line\.ReadCode|line\.ReadText|ValueOf|ConnectionValue'
KeyReaders+='|CountOccurrences|in\.SkipPast|SkipPastText|read\.Keyword|read\.Contains|GetKeyString'
KeyReaders+='|GetKeyDoubleList|GetKeyIntList|GetKeyInt|items\.Number|NeedKeyword'
Name='[A-Za-z_&][A-Za-z0-9_*&]*'

# A grep that finds nothing is no failure here.
set +e +o pipefail
{
  code | grep -oE "(FindSection|InitLakes|ReadLakeModelSection|ReadSingleGrid)\(([^()\"]*,\s*)?\"\[$Name\]\"" |
    sed -E 's/.*"(\[.*\])"/\1/'
  code | grep -oE "Section\s*=\s*\"\[$Name\]\"" | sed -E 's/.*"(\[.*\])"/\1/'
  # Sections numbered by the element they belong to: "[name_" + number + "]" is "[name_<n>]".
  code | grep -oE "\"\[${Name}_\" *\+ *std::to_string" | sed -E 's/^"(\[[^"]*)".*/\1<n>]/'
  code | grep -oE "Factory\(\)\.Make[A-Za-z]+\([^\"]*\"$Name\"" | sed -E 's/.*"(.*)"/[\1]/'
  code | grep -oE "\b($KeyReaders)\(([^()\"]*,\s*)?\"$Name=?\"" | sed -E 's/.*"(.*)"/\1/; s/=$//'
  # Keys and keywords searched for in control-file lines and blocks.
  code | grep -oE "(\.find|strstr)\(([^()\"]*,\s*)?\"$Name=?\"" | sed -E 's/.*"(.*)"/\1/; s/=$//'
  # Values of the entries of a table that its reader checks by the name of their documented
  # range (Documented("<key>") in the readers of setup/tables, such as the irrigation table's).
  (cd "$root" && find setup/tables -name "*.cpp" 2>/dev/null | sort | xargs -r sed -e 's|//.*$||') |
    grep -oE "Documented\(\"$Name\"\)" | sed -E 's/.*"(.*)".*/\1/'
  # Values of the sections of the meteorological variables that have a key row of their own
  # (the monthly values of a scenario), checked by the name of their documented range.
  code | grep -oE "DocumentedKeyRange\(\"\[<variable name>\]\", \"[a-z ]+\"\)" | sed -E 's/.*", "(.*)"\)/\1/'
  # Key tables: the names of an array that a reader runs through, up to the end of the array.
  code | awk '/(Keys|heatLists|MethodNames|modi)\[\][ ]*=[ ]*\{|names\[10\][ ]*=[ ]*\{|for \(const char\* keyword : \{/ { table = 1 }
              table { print } table && /\};/ { table = 0 }' | grep -oE "\"$Name\"" | tr -d '"'
} | sort -u
