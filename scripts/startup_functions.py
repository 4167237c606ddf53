#!/usr/bin/env python3
"""Writes the linker script that lays the tray's startup functions out together.

Reads a callgrind profile of the tray program (the functions it ran) and the
program it profiled, and prints a GNU ld script that puts the sections of
those functions (the build gives every function its own section) into one
output section ahead of the rest of the code. The program then touches a few
hundred contiguous pages of code instead of pages scattered over all of it,
and the kernel maps in (and counts as resident) only those.

    startup_functions.py <callgrind.out> <program> [archive...] > startup_functions.ld

An archive built without a section per function (a distribution's protobuf)
is laid out by its members instead: every member whose code ran.
"""
import re
import subprocess
import sys


def executed_names(profile, program_name):
    """Demangled (or, where callgrind could not, mangled) names of the
    functions callgrind saw run inside `program_name`."""
    objects, functions = {}, {}
    current = None
    ran = set()
    with open(profile, errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
            if m:
                kind, key, name = m.groups()
                if name:
                    objects[key] = name
                if kind == "ob":
                    current = objects.get(key, "")
                continue
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
            if m:
                kind, key, name = m.groups()
                if name:
                    functions[key] = name
                # A program already laid out this way has its code outside
                # .text, which valgrind does not tie to the program's file.
                if kind == "fn" and (current.endswith(program_name) or current == "???"):
                    ran.add(key)
    # Callgrind marks recursion levels with 'N.
    return {re.sub(r"'\d+$", "", functions[k]) for k in ran if k in functions}


def demangle(names):
    return subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                          check=True).stdout.splitlines()


def members_that_ran(archive, ran):
    """Members of `archive` with a function in their shared .text section
    that ran."""
    table = subprocess.run(["objdump", "-t", archive], capture_output=True, text=True, check=True).stdout
    member, symbols = None, []
    for line in table.splitlines():
        m = re.match(r"^(\S+\.o):\s+file format", line)
        if m:
            member = m.group(1)
            continue
        parts = line.split()
        # Global functions only: a member's local copies of library code
        # share their names with copies elsewhere.
        if member and len(parts) >= 6 and parts[-3] == ".text" and parts[1] == "g" and "F" in parts[2:-3]:
            symbols.append((member, parts[-1]))
    names = demangle([name for _, name in symbols])
    return sorted({member for (member, name), plain in zip(symbols, names) if plain in ran or name in ran})


def main():
    profile, program, archives = sys.argv[1], sys.argv[2], sys.argv[3:]
    ran = executed_names(profile, program.rsplit("/", 1)[-1])
    listing = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True, check=True).stdout
    addresses, mangled = [], []
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            addresses.append(parts[0])
            mangled.append(parts[2])
    demangled = demangle(mangled)
    prefixes = tuple(name for name in ran if name.startswith("_Z"))
    hot = {a for a, m, d in zip(addresses, mangled, demangled)
           if d in ran or m in ran or (prefixes and m.startswith(prefixes))}
    # Every name at an address that ran: the compiler folds identical
    # functions into one body, which the profile may know by another name
    # than the section it was compiled in.
    chosen = sorted({m for a, m in zip(addresses, mangled) if a in hot and not m.startswith("_GLOBAL__sub_I")})
    print("/* The functions the tray program runs from its start until its window")
    print("   has been shown once, laid out together ahead of the rest of its code.")
    print("   Written by scripts/order-startup-functions; a name that no longer")
    print("   exists is ignored, a new function is simply placed with the rest. */")
    print("SECTIONS\n{\n  .text.startup_functions :\n  {")
    # Static initialisers first: they all run, before main().
    print("    *(.text.startup .text.startup.*)")
    print("    *Scrt1.o(.text) *crti.o(.text) *crtbeginS.o(.text)")
    for archive in archives:
        for member in members_that_ran(archive, ran):
            print(f"    *{archive.rsplit('/', 1)[-1]}:{member}(.text)")
    for name in chosen:
        print(f"    *(.text.{name})")
    print("  }\n}\nINSERT BEFORE .text;")
    print(f"{len(chosen)} functions of {len(ran)} that ran", file=sys.stderr)


if __name__ == "__main__":
    main()
