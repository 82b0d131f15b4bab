#!/usr/bin/env python3
"""Holds every #include of the product's sources to the link lists of the build.

A file belongs to the library whose source folder holds it (the deepest such folder); a header it
includes by a path from the include roots (src/, plugins/, the tree's root) belongs to the library of
the header's folder. The include is allowed when that library is the file's own or one the file's
library links, directly or through the libraries below it. Usage:
    check_includes.py LAYERING_FILE SOURCE_ROOT
where LAYERING_FILE is what the build writes (cmake/MagnoraLayering.cmake). Prints each include that
crosses the layering and exits 1 when there is one, 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
INCLUDE_ROOTS = ("src", "plugins", "")
CHECKED_TOP_FOLDERS = ("src", "platform", "plugins")


def read_layering(path):
    folders, links = {}, {}
    with open(path, encoding="utf-8") as layering:
        for line in layering:
            if line.startswith("#") or ":" not in line:
                continue
            head, _, rest = line.partition(":")
            kind, _, name = head.partition(" ")
            values = rest.split()
            if kind == "library":
                folders[name] = values
            elif kind == "links":
                links[name] = values
    return folders, links


def reachable(library, links):
    seen, stack = set(), [library]
    while stack:
        current = stack.pop()
        if current in seen:
            continue
        seen.add(current)
        stack.extend(links.get(current, []))
    return seen


def owner(folder, folder_owner):
    while True:
        if folder in folder_owner:
            return folder_owner[folder]
        if not folder:
            return None
        folder = os.path.dirname(folder)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folders, links = read_layering(sys.argv[1])
    root = sys.argv[2]
    folder_owner = {}
    for library, library_folders in folders.items():
        for folder in library_folders:
            if folder in folder_owner and folder_owner[folder] != library:
                # Two libraries share a folder (a bundle beside its library): the library that links
                # the other owns it, since it may include all the other may.
                other = folder_owner[folder]
                if other in reachable(library, links):
                    folder_owner[folder] = library
            else:
                folder_owner[folder] = library
    if not folder_owner:
        print("no libraries in " + sys.argv[1], file=sys.stderr)
        return 2

    crossings = []
    checked = 0
    for top in CHECKED_TOP_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                library = owner(os.path.dirname(relative), folder_owner)
                if library is None:
                    continue
                allowed = reachable(library, links)
                checked += 1
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        target = None
                        for include_root in INCLUDE_ROOTS:
                            candidate = os.path.normpath(os.path.join(include_root, included))
                            if os.path.isfile(os.path.join(root, candidate)):
                                target = candidate
                                break
                        if target is None:
                            continue  # beside the file, generated, or a dependency's header
                        target_library = owner(os.path.dirname(target), folder_owner)
                        if target_library is not None and target_library not in allowed:
                            crossings.append("%s:%d: %s (%s) includes %s of %s, which it does not link" %
                                             (relative, number, included, library, target, target_library))
    for crossing in crossings:
        print(crossing)
    print("%d files checked, %d includes cross the layering" % (checked, len(crossings)))
    return 1 if crossings else 0


if __name__ == "__main__":
    sys.exit(main())
