#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
# Usage: tools/deps.sh [test|bench|valgrind|fuzz|all]
#   test      the C++ unit tests (CMake, GoogleTest, libdivsufsort) and the
#             vignette engine (knitr, markdown; qpdf for R CMD check --as-cran)
#   bench     test + the R packages the benchmarks compare against
#   valgrind  test + valgrind
#   fuzz      clang 14, its libFuzzer runtime (libclang-rt-14-dev) and a BLAS
set -euo pipefail
test_pkgs=(cmake libgtest-dev libdivsufsort-dev libblas-dev r-cran-knitr r-cran-markdown qpdf)
want=()
case "${1:-test}" in
  test) want=("${test_pkgs[@]}") ;;
  bench) want=("${test_pkgs[@]}" r-cran-bench r-cran-stringdist) ;;
  valgrind) want=("${test_pkgs[@]}" valgrind) ;;
  fuzz) want=(clang-14 libclang-rt-14-dev libblas-dev) ;;
  all) want=("${test_pkgs[@]}" r-cran-bench r-cran-stringdist valgrind clang-14 libclang-rt-14-dev) ;;
  *) echo "usage: $0 [test|bench|valgrind|fuzz|all]" >&2; exit 2 ;;
esac
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for p in "${want[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  apt_install() {
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
  }
  # libclang-rt-14-dev pulls in the 32-bit C library, which must match the
  # installed libc6 exactly; pinning it to that version keeps apt from
  # upgrading the C library itself.  Without that version in the archive,
  # apt resolves it as usual.
  pin=()
  for p in "${missing[@]}"; do
    if [ "$p" = libclang-rt-14-dev ] && ! installed libc6-i386; then
      pin=("libc6-i386=$(dpkg-query -W -f='${Version}' libc6)")
    fi
  done
  if [ ${#pin[@]} -gt 0 ]; then
    apt_install "${missing[@]}" "${pin[@]}" || apt_install "${missing[@]}"
  else
    apt_install "${missing[@]}"
  fi
fi
