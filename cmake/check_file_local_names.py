#!/usr/bin/env python3
"""Fails when two source files of one library give file-local names one name.

    check_file_local_names.py <list> [ctags]

<list> holds one line per source file: the library's name, a tab, the file's
path (cmake/Orvanta.cmake writes it). Most builds compile a library's files
several to a translation unit, where file-local helpers of two files meet: two
functions of one name and different parameters become overloads, and a call
in one file may silently pick the other file's. Every name a file keeps to
itself, in an anonymous namespace or declared `static` at namespace scope
(functions, types, aliases, variables and constants), is therefore listed per
file with universal-ctags, which reads both sides of every #if, and a name
that two files of one library use fails with both files and their lines. Only
an alias of the same type in several files passes: it may be declared again.
"""

import collections
import json
import os
import subprocess
import sys

# What a file can keep to itself at namespace scope.
KINDS = {"function", "prototype", "variable", "class", "struct", "union", "enum", "typedef", "alias"}


def is_anonymous(part):
    return part.startswith("__anon")


def file_local(tag):
    if tag.get("kind") not in KINDS:
        return False
    scope_kind = tag.get("scopeKind")
    if scope_kind not in (None, "namespace"):
        return False  # a member, or something inside a function
    scope = tag.get("scope", "")
    if scope and any(is_anonymous(part) for part in scope.split("::")):
        return True
    return "static" in (tag.get("properties") or "").split(",")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    ctags = sys.argv[2] if len(sys.argv) == 3 else "ctags"
    library_of = {}
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            line = line.rstrip("\n")
            if line:
                library, path = line.split("\t", 1)
                library_of[os.path.realpath(path)] = library
    if not library_of:
        sys.exit("check_file_local_names: no source files listed in " + sys.argv[1])

    command = [ctags, "--output-format=json", "--language-force=C++", "--kinds-C++=+p",
               "--fields=+KZn", "--fields-C++=+{properties}", "-f", "-", "-L", "-"]
    try:
        run = subprocess.run(command, input="\n".join(sorted(library_of)) + "\n", capture_output=True,
                             text=True, check=False)
    except FileNotFoundError:
        sys.exit(f"check_file_local_names: {ctags} not found (universal-ctags; scripts/deps.sh installs it)")
    if run.returncode != 0 or not run.stdout:
        sys.exit(f"check_file_local_names: {ctags} failed ({run.returncode}):\n{run.stderr}")

    # library -> name -> file -> first line
    seen = collections.defaultdict(lambda: collections.defaultdict(dict))
    for line in run.stdout.splitlines():
        if not line.startswith("{"):
            continue
        tag = json.loads(line)
        if tag.get("_type") != "tag" or not file_local(tag):
            continue
        path = os.path.realpath(tag["path"])
        library = library_of.get(path)
        if library is None:
            continue
        # An alias of one type may be declared again in the same scope: the
        # same alias in several files means the same in any batch.
        alias = tag.get("typeref") if tag["kind"] in ("typedef", "alias") else None
        files = seen[library][tag["name"]]
        files.setdefault(path, (tag.get("line", 0), alias))

    root = os.path.commonpath(list(library_of)) if len(library_of) > 1 else os.path.dirname(next(iter(library_of)))
    clashes = []
    for library in sorted(seen):
        for name, files in sorted(seen[library].items()):
            if len(files) < 2:
                continue
            aliases = {alias for _, alias in files.values()}
            if len(aliases) == 1 and None not in aliases:
                continue
            where = " and ".join(f"{os.path.relpath(path, root)}:{line}" for path, (line, _) in sorted(files.items()))
            clashes.append(f"{library}: the file-local name '{name}' is used by {where}")
    if clashes:
        print("Files of one library are compiled together (a unity build), where their file-local helpers meet;", file=sys.stderr)
        print("give each file's helpers names of their own:", file=sys.stderr)
        for clash in clashes:
            print("  " + clash, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
