#!/usr/bin/env python3
"""Generates the byte inputs of the benchmarks (bench/suffix_sort, and the
natural text of bench/esa_build) and prints their paths, one per line.
This is the one source of natural text of the benchmark programs.

Usage: make_inputs.sh [--pathological] [--kinds=K1,K2,...] DIR SIZE...
  SIZE  symbols (bytes) per file: 10M, 3.2M, 200K or a plain count;
        K = 1000, M = 1000000
  --kinds  only these kinds (of either list below)
Files are DIR/KIND_SIZE.  An existing file of the right length is kept.

Ordinary kinds:
  dna       uniform random A, C, G, T
  random    uniform random bytes, all 256 values (0 included)
  natural   text files of this machine concatenated in sorted path order:
            /usr/share/common-licenses/*, /usr/share/doc/*/copyright, the
            text files in /usr/share/R/doc, the vignette sources (.Rnw,
            .Rmd, .R) in /usr/lib/R/library/*/doc and the *.R files under
            /usr/lib/R; repeated from the start only if they are too short
            (the concatenation depends on the installed packages)
  repblock  one random block of 10240 bytes repeated
  periodic  "abcab" repeated
  prose     documentation prose of this machine, in sorted path order:
            R's documentation and release notes (the text files and HTML
            pages of /usr/share/R/doc), the NEWS, DESCRIPTION, CITATION and
            vignette files (.Rmd, .Rnw, .html, .md) of the installed R
            packages, then the packages' documentation under /usr/share/doc
            (changelogs, NEWS, READMEs; gzipped ones unpacked)
  source    program source of this machine: the .py files of the system's
            Python standard library (/usr/lib/python3.*), then those of the
            pyenv versions under ~/.pyenv/versions (site-packages left out);
            versions of one library laid end to end repeat long stretches,
            as real source trees do
            prose and source, like natural, repeat from the start only if
            they are too short
Pathological kinds (--pathological):
  aaab      n-1 times 'a', then 'b'
  abcabz    "abcab" repeated, then 'z'
  tworuns   two runs of 'a' of about n/2 each, the first ending in 'b',
            the second in 'c'
  runsrand  runs of one of 'a'..'d' (1 to n/20 long) alternating with
            random blocks of 'a'..'z' (1 to 1000 long)
  unary     n times 'a'
  periodic  "abcab" repeated
Everything random comes from Python's Mersenne Twister with fixed seeds,
so a file is the same on every run (and a shorter file of a kind is a
prefix of a longer one).
"""
import glob
import gzip
import os
import random
import re
import sys
import zlib

ORDINARY = ["dna", "random", "natural", "prose", "source", "repblock", "periodic"]
PATHOLOGICAL = ["aaab", "abcabz", "tworuns", "runsrand", "unary", "periodic"]


def usage():
    sys.stderr.write("usage: make_inputs.sh [--pathological] [--kinds=K1,K2,...] DIR SIZE...\n")
    sys.exit(2)


def parse_size(s):
    m = re.fullmatch(r"([0-9]+(?:\.[0-9]+)?)([KkMm]?)", s)
    if not m:
        usage()
    scale = {"": 1, "k": 1000, "m": 1000000}[m.group(2).lower()]
    n = int(round(float(m.group(1)) * scale))
    if n < 2:
        usage()
    return n


def repeat_to(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def files_in(d, keep, skip_dir=lambda r, name: False):
    """The files under d that keep(root, name) accepts, in sorted path order."""
    paths = []
    for root, dirs, names in os.walk(d):
        dirs[:] = sorted(x for x in dirs if not skip_dir(root, x))
        for name in sorted(names):
            if keep(root, name):
                paths.append(os.path.join(root, name))
    return paths


def natural_sources():
    paths = files_in("/usr/share/common-licenses", lambda r, f: True)
    if os.path.isdir("/usr/share/doc"):
        for pkg in sorted(os.listdir("/usr/share/doc")):
            paths.append(os.path.join("/usr/share/doc", pkg, "copyright"))
    paths += files_in("/usr/share/R/doc", lambda r, f: os.path.splitext(f)[1] in ("", ".html", ".txt"))
    paths += files_in("/usr/lib/R/library",
                      lambda r, f: os.path.basename(r) == "doc" and os.path.splitext(f)[1] in (".Rnw", ".Rmd", ".R"))
    paths += files_in("/usr/lib/R", lambda r, f: f.endswith(".R") and os.path.basename(r) != "doc")
    return paths


R_LIBRARIES = ["/usr/lib/R/library", "/usr/lib/R/site-library", "/usr/local/lib/R/site-library"]


def prose_sources():
    paths = files_in("/usr/share/R/doc", lambda r, f: os.path.splitext(f)[1] in ("", ".html", ".txt"))
    top = ("NEWS", "NEWS.md", "NEWS.Rd", "DESCRIPTION", "CITATION")

    def package_doc(root, name):
        if os.path.basename(root) == "doc":
            return os.path.splitext(name)[1] in (".Rmd", ".Rnw", ".html", ".md", ".txt")
        return name in top

    for lib in R_LIBRARIES:
        if os.path.isdir(lib):
            for pkg in sorted(os.listdir(lib)):
                paths += files_in(os.path.join(lib, pkg), package_doc,
                                  lambda r, d: d not in ("doc",) or r.count("/") > lib.count("/") + 1)
    def machine_doc(root, name):
        base = name[:-3] if name.endswith(".gz") else name
        return base != "copyright" and (base.startswith(("changelog", "NEWS", "README")) or
                                        os.path.splitext(base)[1] in ("", ".txt", ".md", ".rst"))

    paths += files_in("/usr/share/doc", machine_doc)
    return paths


def source_sources():
    paths = []
    skip = lambda r, d: d in ("site-packages", "dist-packages", "__pycache__")
    py = lambda r, f: f.endswith(".py")
    for d in sorted(glob.glob("/usr/lib/python3.*")):
        paths += files_in(d, py, skip)
    for d in sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python*"))):
        paths += files_in(d, py, skip)
    return paths


def read_text(path):
    """The bytes of a text file (gzipped ones unpacked), or None."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".gz"):
        data = gzip.decompress(data)
    # Text only: no NUL bytes and almost everything printable or blank.
    if not data or b"\0" in data:
        return None
    printable = sum(1 for b in data[:4096] if 32 <= b < 127 or b in (9, 10, 13) or b >= 128)
    if printable < 0.98 * min(len(data), 4096):
        return None
    return data


def concatenated(kind, sources, n):
    """The text files of sources() laid end to end up to n bytes (each file
    once), repeated from the start if they are too short."""
    seen = set()
    parts = []
    size = 0
    for p in sources():
        if size >= n:
            break
        try:
            real = os.path.realpath(p)
            if real in seen or not os.path.isfile(real):
                continue
            seen.add(real)
            data = read_text(real)
        except (OSError, EOFError, zlib.error):
            continue
        if data is None:
            continue
        parts.append(data)
        size += len(data)
    text = b"".join(parts)
    if not text:
        sys.exit("make_inputs.sh: no text files found for the %s input" % kind)
    if len(text) < n:
        sys.stderr.write("make_inputs.sh: %s text has %d bytes, repeated to %d\n" % (kind, len(text), n))
    return repeat_to(text, n)


def natural(n):
    return concatenated("natural", natural_sources, n)


def prose(n):
    return concatenated("prose", prose_sources, n)


def source(n):
    return concatenated("source", source_sources, n)


def dna(n):
    table = bytes(b"ACGT"[b & 3] for b in range(256))
    return random.Random(101).randbytes(n).translate(table)


def random_bytes(n):
    return random.Random(202).randbytes(n)


def repblock(n):
    return repeat_to(random.Random(303).randbytes(10240), n)


def periodic(n):
    return repeat_to(b"abcab", n)


def aaab(n):
    return b"a" * (n - 1) + b"b"


def abcabz(n):
    return repeat_to(b"abcab", n - 1) + b"z"


def tworuns(n):
    half = n // 2
    return b"a" * (half - 1) + b"b" + b"a" * (n - half - 1) + b"c"


def runsrand(n):
    rng = random.Random(404)
    out = []
    size = 0
    while size < n:
        run = bytes([rng.choice(b"abcd")]) * rng.randint(1, max(1, n // 20))
        block = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 1000)))
        out.append(run)
        out.append(block)
        size += len(run) + len(block)
    return b"".join(out)[:n]


def unary(n):
    return b"a" * n


MAKERS = {"dna": dna, "random": random_bytes, "natural": natural, "prose": prose, "source": source, "repblock": repblock,
          "periodic": periodic, "aaab": aaab, "abcabz": abcabz, "tworuns": tworuns,
          "runsrand": runsrand, "unary": unary}


def main(args):
    kinds = ORDINARY
    if args and args[0] == "--pathological":
        kinds = PATHOLOGICAL
        args = args[1:]
    if args and args[0].startswith("--kinds="):
        kinds = args[0][len("--kinds="):].split(",")
        if not all(k in MAKERS for k in kinds):
            usage()
        args = args[1:]
    if len(args) < 2:
        usage()
    out_dir = args[0]
    sizes = [(s, parse_size(s)) for s in args[1:]]
    os.makedirs(out_dir, exist_ok=True)
    for label, n in sizes:
        for kind in kinds:
            path = os.path.join(out_dir, "%s_%s" % (kind, label))
            if not (os.path.isfile(path) and os.path.getsize(path) == n):
                data = MAKERS[kind](n)
                assert len(data) == n
                tmp = path + ".tmp"
                with open(tmp, "wb") as f:
                    f.write(data)
                os.replace(tmp, path)
            print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
