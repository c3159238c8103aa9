#!/usr/bin/env python3
"""Checks that the program's libraries use only their own layer and those below.

Usage: check_layers.py --rules FILE --include-dir DIR [--nm NM] [--stubs ARCHIVE]
                       <name>=<rank>=<folder>[=<archive>] ...

Ranks are the layers of docs/ARCHITECTURE.md (0 = base, the bottom). Two
checks, one rule:

Includes. Every source under a library's folder (less the folders of other
libraries inside it), and every header of DIR it owns, may include the headers of DIR owned by its own layer or
one below. A header's owner is the library its name starts with (`rc_` and
`base_` are the base's, `kernelhelp` the kernel helpers'), unless the rules
file names another; headers no library of the program owns (the kernel's,
the extensions', the stand-ins') are contracts anyone may include.

Symbols. Every undefined symbol of a library's archive that some library of
the table defines must be defined by the library itself or by one of a rank
not above its own. The stub library (--stubs) defines a weak name for every
routine with a vector slot so that modules link; those names make no call
legal: a lower layer calling a higher routine by its plain name is reported
whether or not a stub of the same name exists.

The rules file (one rule a line, `#` starts a comment):
  owner <header> <library>                 the header belongs to <library>
  contract <header> <library> <reason>     <library>'s layer and those above
                                           may include it (a record a higher
                                           layer defines and lower ones read)
  exception <library> <header> <reason>    this upward include is allowed
                                           for now
Exceptions are printed on every run; one that no include needs any more is an
error, so the list stays true. Exit status 1 lists each violation as
`path:line: ...` (includes) or `library ... calls symbol ...` (symbols).
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_symbols import archive_symbols  # noqa: E402

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".S")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.M)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def read_rules(path):
    owners, contracts, exceptions = {}, {}, {}
    with open(path, encoding="utf-8") as rules:
        for number, line in enumerate(rules, 1):
            words = line.split("#", 1)[0].split(None, 3)
            if not words:
                continue
            kind = words[0]
            if kind == "owner" and len(words) == 3:
                owners[words[1]] = words[2]
            elif kind == "contract" and len(words) == 4:
                contracts[words[1]] = (words[2], words[3].strip())
            elif kind == "exception" and len(words) == 4:
                exceptions[(words[1], words[2])] = words[3].strip()
            else:
                raise SystemExit(f"{path}:{number}: cannot read rule: {line.strip()}")
    return owners, contracts, exceptions


def header_owner(header, owners, ranks):
    if header in owners:
        return owners[header]
    stem = header.rsplit(".", 1)[0]
    prefix = stem.split("_", 1)[0]
    if prefix in ("rc", "base"):
        return "base"
    return prefix if prefix in ranks else None


def includes_of(path):
    """(line, header) of each quoted include outside block comments."""
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    # Comments are blanked, not removed, so line numbers stay right; a line
    # comment cannot hide a directive (it would start the line with //).
    text = BLOCK_COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def library_sources(libs):
    """Each library's sources: its folder less the folders of the others."""
    folders = {os.path.realpath(folder): name for name, _, folder, _ in libs}
    for name, _, folder, _ in libs:
        top = os.path.realpath(folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames
                                 if folders.get(os.path.join(dirpath, d), name) == name)
            for filename in sorted(filenames):
                if filename.endswith(SOURCE_SUFFIXES):
                    yield name, os.path.join(dirpath, filename)


def owned_headers(include_dir, headers, owners, ranks):
    """The headers of DIR a library owns, as (owner, path): they obey its rule."""
    for header in sorted(headers):
        owner = header_owner(header, owners, ranks)
        if owner is not None:
            yield owner, os.path.join(include_dir, header)


def check_includes(libs, include_dir, owners, contracts, exceptions, root):
    ranks = {name: rank for name, rank, _, _ in libs}
    headers = set(os.listdir(include_dir))
    faults, used = [], set()
    sources = list(library_sources(libs)) + list(owned_headers(include_dir, headers, owners, ranks))
    for name, path in sources:
        rank = ranks[name]
        for line, target in includes_of(path):
            header = os.path.basename(target)
            if header not in headers:
                continue
            owner = header_owner(header, owners, ranks)
            if owner is None or ranks[owner] <= rank:
                continue
            if header in contracts and ranks[contracts[header][0]] <= rank:
                continue
            if (name, header) in exceptions:
                used.add((name, header))
                continue
            shown = os.path.relpath(path, root) if root else path
            faults.append(f"{shown}:{line}: {name} (layer {rank}) includes {header}"
                          f" of {owner} (layer {ranks[owner]})")
    for (name, header), reason in sorted(exceptions.items()):
        if (name, header) in used:
            print(f"exception: {name} includes {header}: {reason}")
        else:
            faults.append(f"exception no longer needed: {name} includes {header}")
    return faults


def symbols(nm, archives):
    """archive -> (defined, undefined) global names, from one run of nm."""
    tables = {archive: (set(), set()) for archive in archives}
    for archive, _, parts in archive_symbols(nm, archives, "-g"):
        defined, undefined = tables[archive]
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] not in ("U", "w", "v"):
            defined.add(parts[2])
    return tables


def check_symbols(libs, nm, stubs):
    found = symbols(nm, [archive for _, _, _, archive in libs if archive] + ([stubs] if stubs else []))
    stub_names = found[stubs][0] if stubs else set()
    tables = [(name, rank) + found[archive]
              for name, rank, _, archive in libs if archive]
    faults = []
    for name, rank, defined, undefined in tables:
        for sym in sorted(undefined - defined):
            owners = [(n, r) for n, r, d, _ in tables if n != name and sym in d]
            if owners and all(r > rank for _, r in owners):
                how = " (by the name its vector stub also has)" if sym in stub_names else ""
                faults.append(f"{name} (layer {rank}) calls {sym}{how}, defined only above it in "
                              + ", ".join(f"{n} (layer {r})" for n, r in owners))
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--rules", required=True)
    parser.add_argument("--include-dir", required=True)
    parser.add_argument("--root", help="paths are shown relative to it")
    parser.add_argument("--nm")
    parser.add_argument("--stubs")
    parser.add_argument("libraries", nargs="+", metavar="name=rank=folder[=archive]")
    args = parser.parse_args(argv)
    libs = []
    for arg in args.libraries:
        name, rank, folder, *archive = arg.split("=", 3)
        libs.append((name, int(rank), folder, archive[0] if archive and archive[0] else None))
    owners, contracts, exceptions = read_rules(args.rules)
    names = {name for name, _, _, _ in libs}
    for library in [o for o in owners.values()] + [c[0] for c in contracts.values()] \
            + [e[0] for e in exceptions]:
        if library not in names:
            raise SystemExit(f"{args.rules}: no library {library} in the table")
    faults = check_includes(libs, args.include_dir, owners, contracts, exceptions, args.root)
    if args.nm:
        faults += check_symbols(libs, args.nm, args.stubs)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
