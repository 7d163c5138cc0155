#!/usr/bin/env python3
"""What our import libraries and programs ask of an SDK DLL against what a DLL
built the way vendors build theirs exports, per target.

Each check names a .def of ours and a probe DLL compiled by clang in MSVC mode
from our description of the SDK (tests/VideoEngine/probes). Every entry of the
.def must be exported by the probe: by the name after "==" (the name our code
is bound to), by its own name, or, for "@n NONAME", by ordinal n. With
"--exact PATTERN", the probe's exports whose names contain PATTERN must be the
.def's names and no others: the probe defines every function of our
description, so the .def cannot drift from what the Windows compiler makes of
the header. After "--program EXE", every later check also needs each name and
ordinal EXE imports from a DLL of the probe's file name to be exported by the
probe; "--shipped-program EXE" does the same and fails when EXE's tree is not
whole (no ".built" file beside its folder).

usage: probe_exports_check.py READOBJ [--program EXE] [--exact PATTERN] DEF DLL ...
"""
import os
import re
import subprocess
import sys


def def_entries(path):
    """(import name or None, ordinal or None) of every EXPORTS line."""
    entries = []
    in_exports = False
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            if line.split()[0] in ("LIBRARY", "NAME"):
                continue
            if line == "EXPORTS":
                in_exports = True
                continue
            if not in_exports:
                continue
            name = line.split()[0]
            if "==" in line:
                name = line.split("==", 1)[1].split()[0]
            ordinal = None
            match = re.search(r"\s@(\d+)", line)
            if match:
                ordinal = int(match.group(1))
            noname = "NONAME" in line.split()
            entries.append((None if noname else name, ordinal))
    return entries


def dll_exports(readobj, path):
    """{name} and {ordinal} the DLL exports (entries with an address)."""
    text = subprocess.run([readobj, "--coff-exports", path], check=True, capture_output=True, text=True).stdout
    names, ordinals = set(), set()
    for block in re.findall(r"Export \{(.*?)\}", text, re.S):
        ordinal = int(re.search(r"Ordinal: (\d+)", block).group(1))
        name = re.search(r"Name: ?(.*)", block).group(1).strip()
        rva = int(re.search(r"RVA: (0x[0-9a-fA-F]+)", block).group(1), 16)
        if rva == 0:
            continue
        ordinals.add(ordinal)
        if name:
            names.add(name)
    return names, ordinals


def program_imports(readobj, path, dll_name):
    """({name}, {ordinal}) the program imports from dll_name."""
    text = subprocess.run([readobj, "--coff-imports", path], check=True, capture_output=True, text=True).stdout
    names, ordinals = set(), set()
    for block in re.findall(r"Import \{(.*?)\n\}", text, re.S):
        if re.search(r"Name: (.*)", block).group(1).strip().lower() != dll_name.lower():
            continue
        for name, number in re.findall(r"Symbol: ?(\S*) \((\d+)\)", block):
            if name:
                names.add(name)
            else:
                ordinals.add(int(number))
    return names, ordinals


def check(readobj, def_path, dll_path, exact, program):
    problems = []
    names, ordinals = dll_exports(readobj, dll_path)
    if program:
        imported, imported_ordinals = program_imports(readobj, program, os.path.basename(dll_path))
        if not imported and not imported_ordinals:
            problems.append(f"{program} imports nothing from it")
        for name in sorted(imported - names):
            problems.append(f"{program} imports {name}, which is not exported")
        for ordinal in sorted(imported_ordinals - ordinals):
            problems.append(f"{program} imports ordinal {ordinal}, which is not exported")
    wanted = set()
    wanted_ordinals = 0
    for name, ordinal in def_entries(def_path):
        if name is None:
            wanted_ordinals += 1
            if ordinal not in ordinals:
                problems.append(f"ordinal {ordinal} is not exported")
            continue
        wanted.add(name)
        if name not in names:
            problems.append(f"{name} is not exported")
    if exact:
        for name in sorted(n for n in names if exact in n and n not in wanted):
            problems.append(f"{name} is exported but not bound")
    for p in problems:
        print(f"{def_path} against {dll_path}: {p}")
    if not problems:
        print(f"{def_path} against {dll_path}: {len(wanted)} names, {wanted_ordinals} ordinals, all exported")
    return not problems


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    readobj = argv[1]
    args = argv[2:]
    ok = True
    checks = 0
    program = None
    while args:
        if args[0] in ("--program", "--shipped-program"):
            program = args[1]
            tree = os.path.join(os.path.dirname(os.path.abspath(program)), "..", ".built")
            if args[0] == "--shipped-program" and not os.path.exists(tree):
                print(f"{program}: its tree is not whole (no {os.path.normpath(tree)})")
                return 1
            args = args[2:]
            continue
        exact = None
        if args[0] == "--exact":
            exact, args = args[1], args[2:]
        def_path, dll_path, args = args[0], args[1], args[2:]
        ok = check(readobj, def_path, dll_path, exact, program) and ok
        checks += 1
    return 0 if ok and checks else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
