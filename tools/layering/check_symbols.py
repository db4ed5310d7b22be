#!/usr/bin/env python3
"""The symbol side of the layering check: calls and globals point down too.

Reads the object files of every OBJECT library of a Ninja build folder and lists, for
each subsystem, the symbols it uses (`nm -u`) whose definition (`nm --defined-only`)
lies only in subsystems on a later row of LAYERS (check_layers.py) or beside it on
its own row. A function declared by hand needs no include, but the object file still
names it. Where a strong definition exists, weak ones elsewhere do not count, as in
the link. The operators new and delete of engine/core serve everyone and are allowed.
An object whose source lies in a folder of no layer is an error naming the folder; a
source the build generates belongs to the folder its object is built in. The
executable's own objects (engine/shell/main.cpp) are checked with the libraries'.

    tools/layering/check_symbols.py BUILD_DIR

Prints one line per edge, "lower -> higher: symbols", and per unplaced folder, and
exits 1 when there is any. A check that reads nothing proves nothing: it also fails
when build.ninja names no object (CMake changed what the reading below expects), and
when a folder of the table that the executable is made of (libs/, platform/, engine/)
holds sources but no object of the build comes from it, and when the executable's
engine/shell/main.cpp is not among its objects (its compile rule is not the one this
reads). A folder that is not a Ninja build folder of CMake is named as such.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import LAYERS, first_source, folder_of, layer_of  # noqa: E402

OBJECT_LIBRARY = re.compile(r"^# Object library (\S+)$")
COMPILE_LINE = re.compile(r"^build (\S+\.o): (\S+) (\S+)")
# The executable that links every object library, and its compile rule's name.
EXECUTABLE = "torvane"
EXECUTABLE_RULE = re.compile(r"^C(XX)?_COMPILER__%s_" % EXECUTABLE)
# The executable's own source that must be among its objects.
EXECUTABLE_MAIN = "engine/shell/main.cpp"
# The top folders whose layers the executable is made of.
LINKED_TOPS = ("libs/", "platform/", "engine/")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
# engine/core's operator new and delete (mangled: _Znw, _Zna, _Zdl, _Zda).
ALLOWED = [("engine/core", re.compile(r"^_Z(nw|na|dl|da)"))]


def rows(layers):
    return {folder: row for row, folders in enumerate(layers) for folder in folders}


def cmake_cache(build, key):
    """The value of `key` in the build folder's CMakeCache.txt, or None."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return None


class NotABuildFolder(Exception):
    """The folder given is not a Ninja build folder of CMake; the text says why."""


def source_root(build):
    for name in ("build.ninja", "CMakeCache.txt"):
        if not os.path.isfile(os.path.join(build, name)):
            raise NotABuildFolder("%s has no %s: not a Ninja build folder of CMake" % (build, name))
    root = cmake_cache(build, "CMAKE_HOME_DIRECTORY")
    if root:
        return root
    raise NotABuildFolder("%s/CMakeCache.txt names no source folder" % build)


def read_build_ninja(build):
    """The lines of the build folder's build.ninja, read once for the whole check."""
    source_root(build)
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
        return f.read().splitlines()


def object_libraries(build, lines):
    """{library: [(object file, source file)]} of every OBJECT library, and under the
    executable's name its own objects, from the `lines` of build.ninja."""
    source_of = {}
    executable = []
    for line in lines:
        match = COMPILE_LINE.match(line)
        if match:
            source_of[match.group(1)] = match.group(3)
            if EXECUTABLE_RULE.match(match.group(2)):
                executable.append((os.path.join(build, match.group(1)), match.group(3)))
    found = {EXECUTABLE: executable} if executable else {}
    for number, line in enumerate(lines):
        match = OBJECT_LIBRARY.match(line)
        if not match:
            continue
        # The next build statement is the library's phony target listing its objects.
        statement = next(l for l in lines[number + 1:] if l.startswith("build "))
        objects = [obj for obj in statement.split(": phony", 1)[1].split() if obj in source_of]
        found[match.group(1)] = [(os.path.join(build, obj), source_of[obj]) for obj in objects]
    return found


def nm_symbols(paths, *options):
    """{object file: {symbol: type letter}} as nm lists them."""
    out = subprocess.run(["nm", "--print-file-name", "--format=posix", *options, *paths], check=True,
                         capture_output=True, text=True).stdout
    found = {path: {} for path in paths}
    for line in out.splitlines():
        path, _, rest = line.rpartition(": ")
        fields = rest.split()
        if path in found and len(fields) >= 2:
            found[path][fields[0]] = fields[1]
    return found


def tree_path(build, root, obj, source, made_in=None):
    """The path, relative to the source root, that places an object in the table: its
    source's, or for a source the build made (in `build`, or in `made_in`, the folder
    CMake configured when these files are a copy), the folder the object is built in."""
    inside = lambda path, folder: os.path.commonpath([path, folder]) == folder
    generated = inside(source, build) or (made_in is not None and inside(source, made_in))
    if inside(source, root) and not generated:
        return os.path.relpath(source, root).replace(os.sep, "/")
    relative = os.path.relpath(obj, build).replace(os.sep, "/")
    return relative.split("/CMakeFiles/", 1)[0] + "/" + os.path.basename(source)


def tree_paths(build, libraries):
    """{library: [(object file, path that places it in the table)]} for `libraries` as
    object_libraries gives them; reads no object file."""
    root = os.path.realpath(source_root(build))
    made_in = cmake_cache(build, "CMAKE_CACHEFILE_DIR")
    made_in = os.path.realpath(made_in) if made_in else None
    build = os.path.realpath(build)
    return {name: [(obj, tree_path(build, root, obj, os.path.realpath(source), made_in)) for obj, source in objects]
            for name, objects in libraries.items()}


def placed_objects(paths, layers=LAYERS):
    """([[(layer folder, object file)] per library], {folder of no layer: an object's
    source in it}) for the objects as tree_paths gives them."""
    placed, unplaced = [], {}
    for objects in paths.values():
        library = []
        for obj, path in objects:
            layer = layer_of(path, layers)
            if layer is None:
                unplaced.setdefault(folder_of(path), path)
            else:
                library.append((layer[1], obj))
        placed.append(library)
    return placed, unplaced


def silent_folders(root, placed, layers=LAYERS):
    """{folder: one of its sources} for each folder of the table that the executable is
    made of and that holds sources, but from which no placed object comes."""
    contributing = {folder for library in placed for folder, _ in library}
    found = {}
    for folders in layers:
        for folder in folders:
            if folder in contributing or not folder.startswith(LINKED_TOPS):
                continue
            source = first_source(root, folder, SOURCE_SUFFIXES, layers)
            if source:
                found[folder] = source
    return found


def objects_by_folder(placed):
    """[(layer folder, {defined symbol: weak?}, used symbols)] for the objects that
    placed_objects placed."""
    found = []
    for library in placed:
        paths = [obj for _, obj in library]
        if not paths:
            continue
        defined = nm_symbols(paths, "--defined-only", "--extern-only")
        used = nm_symbols(paths, "--undefined-only")
        for folder, obj in library:
            weak = {symbol: kind in "wWvV" for symbol, kind in defined[obj].items()}
            found.append((folder, weak, set(used[obj])))
    return found


def upward_uses(objects, layers=LAYERS):
    """{(lower folder, higher folder): symbols} for each symbol a folder uses whose
    definition, the one the link takes, lies only above it or beside it."""
    row_of = rows(layers)
    strong, weak = {}, {}
    for folder, defined, _ in objects:
        for symbol, is_weak in defined.items():
            (weak if is_weak else strong).setdefault(symbol, set()).add(folder)

    def may_use(user, definer, symbol):
        if user == definer or row_of[definer] < row_of[user]:
            return True
        return any(definer == allowed and pattern.match(symbol) for allowed, pattern in ALLOWED)

    edges = {}
    for folder, _, used in objects:
        for symbol in used:
            # A strong definition wins over weak ones, wherever they lie.
            owners = strong.get(symbol) or weak.get(symbol) or set()
            if not owners or any(may_use(folder, owner, symbol) for owner in owners):
                continue
            for owner in owners:
                edges.setdefault((folder, owner), set()).add(symbol)
    return edges


def demangled(symbols):
    out = subprocess.run(["c++filt"], input="\n".join(symbols), check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a Ninja build folder of the tree, built")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    try:
        libraries = object_libraries(build, read_build_ninja(build))
    except NotABuildFolder as error:
        print(error)
        return 1
    if not any(objects for name, objects in libraries.items() if name != EXECUTABLE):
        print("%s/build.ninja names no object of an object library: nothing checked (are CMake's "
              "'# Object library' comment and its compile lines still what this reads?)" % build)
        return 1
    paths = tree_paths(build, libraries)
    if not any(path == EXECUTABLE_MAIN for _, path in paths.get(EXECUTABLE, [])):
        print("%s/build.ninja compiles no %s for the executable %s: its own objects would go unchecked "
              "(is its compile rule still what EXECUTABLE_RULE reads?)" % (build, EXECUTABLE_MAIN, EXECUTABLE))
        return 1
    placed, unplaced = placed_objects(paths)
    silent = silent_folders(os.path.realpath(source_root(build)), placed)
    for folder in sorted(silent):
        print("%s/ holds sources (%s) but no object of the build comes from it" % (folder, silent[folder]))
    objects = objects_by_folder(placed)
    for folder in sorted(unplaced):
        print("%s/ is in no layer of the table (%s; tools/layering/check_layers.py, LAYERS)" % (folder, unplaced[folder]))
    edges = upward_uses(objects)
    row_of = rows(LAYERS)
    for lower, higher in sorted(edges, key=lambda edge: (row_of[edge[0]], edge[0], row_of[edge[1]], edge[1])):
        names = sorted(demangled(sorted(edges[(lower, higher)])))
        print("%s -> %s: %s" % (lower, higher, ", ".join(names)))
    return 1 if edges or unplaced or silent else 0


if __name__ == "__main__":
    sys.exit(main())
