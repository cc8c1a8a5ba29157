#!/usr/bin/env bash
# Generates the byte inputs of the benchmarks and prints their paths, one
# per line: a wrapper of make_inputs.py, which documents the kinds.
# Usage: make_inputs.sh [--pathological] [--kinds=K1,K2,...] DIR SIZE...
set -euo pipefail
exec python3 "$(dirname "$0")/make_inputs.py" "$@"
