#!/usr/bin/env bash
# Fails when a sanitizer or valgrind run left a report behind.
#   check_reports.sh asan DIR      any file DIR/asan.* or DIR/ubsan.* is a report
#   check_reports.sh valgrind DIR  any DIR/*.log with a non-zero error count or
#                                  a fatal valgrind error; and no log with an
#                                  error summary at all (valgrind never ran)
# Reports are printed, so that CI logs show them.
set -euo pipefail
kind=$1
dir=$2
bad=0
case "$kind" in
  asan)
    for f in "$dir"/asan.* "$dir"/ubsan.*; do
      [ -e "$f" ] || continue
      [ -s "$f" ] || continue
      echo "==== sanitizer report: $f" >&2
      cat "$f" >&2
      bad=1
    done
    ;;
  valgrind)
    # Processes that R forks and then replaces by another program (system(),
    # cluster workers) leave a log without a summary; those are not reports.
    summaries=0
    for f in "$dir"/*.log; do
      [ -e "$f" ] || continue
      grep -q "ERROR SUMMARY:" "$f" && summaries=$((summaries + 1))
      if grep -q -E "ERROR SUMMARY: [1-9]|FATAL" "$f"; then
        echo "==== valgrind report: $f" >&2
        cat "$f" >&2
        bad=1
      fi
    done
    if [ "$summaries" -eq 0 ]; then
      echo "no valgrind log in $dir holds an error summary: valgrind did not run to the end" >&2
      bad=1
    fi
    ;;
  *)
    echo "usage: $0 asan|valgrind DIR" >&2
    exit 2
    ;;
esac
if [ "$bad" -ne 0 ]; then
  echo "$kind: reports found in $dir" >&2
  exit 1
fi
echo "$kind: no reports in $dir"
