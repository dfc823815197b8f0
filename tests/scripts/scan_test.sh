#!/usr/bin/env bash
# scripts/scan against a stand-in project: the real script beside a setup
# that installs nothing and a one-file program in the scanner's place that
# prints the arguments it gets, so that what reaches the scanner, what goes
# to each stream and when the build is announced show without building the
# scanner itself.
set -uo pipefail
script=$(readlink -f -- "$(dirname -- "$0")/../../scripts/scan")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$work/project
mkdir -p "$project/scripts" "$work/caller"
cp -- "$script" "$project/scripts/scan"
cat >"$project/scripts/setup" <<'EOF'
#!/usr/bin/env bash
echo "setup: nothing to install"
EOF
chmod +x "$project/scripts/setup"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(stand_in C)
# Globbed like the real project's sources, whose check a dry run cannot skip.
file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.c)
add_executable(quendrel-fs-scanner ${srcs})
EOF
write_program() {
  cat >"$project/stand_in.c" <<EOF
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    printf("%s\n", argv[i]);
    if (strcmp(argv[i], "--fail") == 0) status = 7;
  }
  $1
  return status;
}
EOF
}
write_program ""

failures=0
announce_line="scripts/scan: building the scanner in build/ (the first build takes a few minutes)"

# Runs scripts/scan from the caller's folder with the given arguments.
run() {
  (cd "$work/caller" && "$project/scripts/scan" "$@") >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
}
fail() {
  echo "FAIL: $*"
  echo "  stdout:"; sed 's/^/    /' "$work/out"
  echo "  stderr:"; sed 's/^/    /' "$work/err"
  failures=$((failures + 1))
}
# expect NAME STATUS STDOUT ANNOUNCED: STDOUT is the whole of standard output,
# byte for byte; ANNOUNCED is yes when the build line must be on standard
# error once, no when it must not.
expect() {
  local name=$1 status=$2 stdout=$3 announced=$4
  [ "$(cat "$work/status")" = "$status" ] || fail "$name: exit $(cat "$work/status"), expected $status"
  printf '%s' "$stdout" | cmp -s - "$work/out" || fail "$name: standard output differs"
  local count
  count=$(grep -cxF -- "$announce_line" "$work/err")
  if [ "$announced" = yes ] && [ "$count" != 1 ]; then fail "$name: build line $count times, expected once"; fi
  if [ "$announced" = no ] && [ "$count" != 0 ]; then fail "$name: build line shown with nothing to build"; fi
}

# No argument: usage, naming the help form, and no build at all.
run
expect "no argument" 2 "" no
grep -q -- '--help' "$work/err" || fail "no argument: the usage does not name --help"
[ ! -e "$project/build" ] || fail "no argument: a build was started"

# The first run configures and builds, so it says so; the help forms reach
# the program exactly as given, with no configuration and no root.
run --help
expect "first --help" 0 $'--help\n' yes
grep -qx 'setup: nothing to install' "$work/err" || fail "first --help: setup's output is not on standard error"
[ -z "$(ls -A "$work/caller")" ] || fail "first --help: files were created in the caller's folder"

cases=(
  "-h|-h"
  "--version|--version"
  "-V|-V"
  "--help --config-file x|--help,--config-file,x"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args expected <<<"$c"
  # shellcheck disable=SC2086 # the case's words are its arguments
  run $args
  expect "$args" 0 "$(tr ',' '\n' <<<"$expected")"$'\n' no
done
run --help --fail
expect "the program's exit status" 7 $'--help\n--fail\n' no

# Anything else first is PATH, joined with "=" so that a leading "-" stays a
# value, and further arguments follow.
check_path_run() {
  local name=$1 path=$2
  shift 2
  run "$path" "$@"
  [ "$(cat "$work/status")" = 0 ] || fail "$name: exit $(cat "$work/status")"
  local config
  config=$(sed -n '1s/^--config-file=//p' "$work/out")
  [ -n "$config" ] || fail "$name: no configuration passed"
  local expected
  expected="--config-file=$config"$'\n'"--included-root-paths=$path"$'\n'
  for a in "$@"; do expected+="$a"$'\n'; done
  printf '%s' "$expected" | cmp -s - "$work/out" || fail "$name: arguments differ"
  grep -qxF -- "$announce_line" "$work/err" && fail "$name: build line shown with nothing to build"
}
check_path_run "a folder named --help" ./--help
check_path_run "a path starting with -" -dash --network-scan-enabled true
check_path_run "a path with a space" "odd name"

# A change to a source is work again, and is announced again.
write_program "/* changed */"
run -V
expect "after a change" 0 $'-V\n' yes

# A failed build: the compiler's message on standard error, nothing on
# standard output, a non-zero exit.
write_program "this is not C;"
run --version
[ "$(cat "$work/status")" != 0 ] || fail "broken source: exit 0"
[ ! -s "$work/out" ] || fail "broken source: standard output is not empty"
grep -q 'error' "$work/err" || fail "broken source: no compiler message"
grep -q 'scripts/scan: the build failed' "$work/err" || fail "broken source: no failure line"

# A failed configure: cmake's message, a non-zero exit.
write_program ""
echo 'this_is_not_a_command()' >>"$project/CMakeLists.txt"
run --help
[ "$(cat "$work/status")" != 0 ] || fail "broken CMakeLists.txt: exit 0"
[ ! -s "$work/out" ] || fail "broken CMakeLists.txt: standard output is not empty"
grep -q 'this_is_not_a_command' "$work/err" || fail "broken CMakeLists.txt: no cmake message"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "scripts/scan: every case passed"
