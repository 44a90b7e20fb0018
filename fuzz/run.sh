#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS on a copy of its seed corpus, so
# that the corpus kept in fuzz/corpus/ stays as checked in. Prints the
# executions of each target and whatever it found; a crash, a failed check
# or a sanitizer report is kept in BUILD_DIR/fuzz-findings/ and makes the
# script fail.
#
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
findings="$build/fuzz-findings"

work=$(mktemp -d "${TMPDIR:-/tmp}/itemlist-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
for name in ini codec strings; do
  target="$build/fuzz/${name}_fuzz"
  if [[ ! -x "$target" ]]; then
    echo "$target is missing: build with -DITEMLIST_FUZZ=ON first" >&2
    failed=1
    continue
  fi
  corpus="$work/corpus-$name"
  artifacts="$work/artifacts-$name"
  log="$work/$name.log"
  cp -r "$here/corpus/$name" "$corpus"
  mkdir -p "$artifacts"

  echo "== ${name}_fuzz for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  echo "   executions: ${runs:-unknown}, corpus: $units inputs, exit status: $status"

  if [[ $status -ne 0 ]] || [[ -n $(ls -A "$artifacts") ]]; then
    failed=1
    mkdir -p "$findings"
    cp -r "$artifacts/." "$findings/" 2>/dev/null || true
    cp "$log" "$findings/${name}_fuzz.log"
    echo "   FINDING: see $findings/${name}_fuzz.log"
    grep -E 'ERROR|SUMMARY|_fuzz: |Test unit written|deadly signal' "$log" | head -n 20 | sed 's/^/   /'
  else
    echo "   no finding"
  fi
done

exit $failed
