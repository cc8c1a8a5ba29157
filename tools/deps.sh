#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
# Usage: tools/deps.sh [test|bench|all]
set -euo pipefail
want=(cmake libgtest-dev libdivsufsort-dev)
case "${1:-test}" in
  bench|all) want+=(r-cran-bench r-cran-stringdist) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
