#!/usr/bin/env python3
"""The layering check, its symbol side and the include-cycle report, run on small trees
and symbol tables made here."""

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "layering"))
import check_layers  # noqa: E402
import check_symbols  # noqa: E402
import include_cycles  # noqa: E402


def make_tree(files):
    """A temporary source tree: {path: text}."""
    root = tempfile.mkdtemp(prefix="layering_")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


def run_main(module, *args):
    """(exit code, standard output) of a script's main() run with `args`."""
    sys.argv = [module.__name__ + ".py"] + list(args)
    out = io.StringIO()
    with redirect_stdout(out):
        code = module.main()
    return code, out.getvalue()


class CheckLayers(unittest.TestCase):
    def violations(self, files):
        return [(source, line, target) for source, line, target, _ in check_layers.violations(make_tree(files))]

    def test_includes_that_point_down_pass(self):
        self.assertEqual(self.violations({
            "engine/core/log.h": "#pragma once\n",
            "engine/shell/main.cpp": '#include "engine/core/log.h"\n#include <vector>\n',
            "engine/render/image.cpp": '#include "engine/core/log.h"\n#include "image.h"\n',
            "engine/render/image.h": "#pragma once\n",
            "platform/wintypes/wintypes.h": "#pragma once\n",
            "platform/win32/windows.h": '#include "platform/wintypes/wintypes.h"\n',
            "platform/d3d9/d3d9.h": '#include "platform/wintypes/wintypes.h"\n#include "platform/win32/windows.h"\n',
            "libs/squirrel/include/squirrel.h": "#pragma once\n",
            "engine/shared/table.h": "#include <squirrel.h>\n",
            "gameobj/hero.cpp": '#include "engine/shell/main.cpp"\n',
            "tests/core/log_test.cpp": '#include "tests/support/temp.h"\n#include "tools/meshgen/writer.h"\n',
            "tests/support/temp.h": '#include "gameobj/hero.cpp"\n',
            "tools/meshgen/writer.h": '#include "tests/support/temp.h"\n',
        }), [])

    def test_each_forbidden_include_is_named_with_its_file_and_line(self):
        cases = [
            # (including file, included file): up, sideways between libraries, into the module
            ("engine/core/fatal.cpp", "engine/shell/scene.h"),
            ("engine/gen/level.cpp", "engine/world/camera.h"),
            ("libs/squirrel/src/vm.cpp", "libs/soloud/include/soloud.h"),
            ("libs/profiler/profiler.cpp", "engine/core/log.h"),
            ("platform/debug/crash.cpp", "engine/core/log.h"),
            ("platform/win32/window.cpp", "platform/d3d9/d3d9.h"),
            ("platform/wintypes/wintypes.h", "platform/win32/windows.h"),
            ("engine/world/host.h", "gameobj/gameobj_api.h"),
            ("tests/support/helper.h", "tests/shell/env.h"),
            ("tools/dump/dump.cpp", "bench/frame/frame.cpp"),
        ]
        for source, target in cases:
            with self.subTest(source=source, target=target):
                found = self.violations({
                    source: '// first line\n#include <cstdio>\n#include "%s"\n' % target,
                    target: "#pragma once\n",
                })
                self.assertEqual(found, [(source, 3, target)])

    def test_a_quoted_include_is_found_beside_its_file_too(self):
        found = self.violations({
            "engine/core/strings.cpp": '#include "../shell/scene.h"\n',
            "engine/shell/scene.h": "#pragma once\n",
        })
        self.assertEqual(found, [("engine/core/strings.cpp", 1, "engine/shell/scene.h")])

    def test_the_report_names_file_and_line_and_fails(self):
        root = make_tree({
            "engine/gen/runtime.cpp": '\n#include "engine/world/level_sweep.h"\n',
            "engine/world/level_sweep.h": "#pragma once\n",
        })
        code, out = run_main(check_layers, "--root", root)
        self.assertEqual(code, 1)
        self.assertIn('engine/gen/runtime.cpp:2: includes "engine/world/level_sweep.h": '
                      "engine/gen/ may not include engine/world/, which is above it", out)

    def test_a_file_in_a_folder_the_table_does_not_know_is_reported_with_the_folder(self):
        root = make_tree({
            "engine/physics/body.cpp": '#include "engine/shell/scene.h"\n',
            "engine/shell/scene.h": "#pragma once\n",
            "engine/core/log.h": "#pragma once\n",
        })
        code, out = run_main(check_layers, "--root", root)
        self.assertEqual(code, 1)
        self.assertIn("engine/physics/body.cpp: engine/physics/ is in no layer of the table", out)
        self.assertNotIn("engine/shell/scene.h:", out)

    def test_a_check_that_reads_nothing_fails(self):
        good = {"engine/core/log.h": "#pragma once\n", "engine/gen/level.cpp": '#include "engine/core/log.h"\n'}
        unread_source = dict(good, **{"platform/win32/window.cpp": "int window;\n"})
        # (case, tree, folders the reader walks, exit code, text the report holds)
        cases = [
            ("the tree is fine", good, None, 0, ""),
            ("an empty tree", {}, None, 1, "no source file found, nothing checked"),
            ("a tree of no source", {"README.md": "text\n", "engine/core/notes.txt": "text\n"}, None, 1,
             "no source file found"),
            ("a folder of the table whose sources the reader skips", unread_source,
             ("libs", "engine", "gameobj", "tools", "tests", "bench"), 1,
             "platform/win32/ holds sources (platform/win32/window.cpp) but the check read none of them"),
            # tests/support is a folder of the table of its own: its sources are not tests/'s.
            ("sources only in a folder of the table nested in another", {"tests/support/a.cpp": "int a;\n"},
             None, 0, ""),
            ("a nested folder of the table whose sources the reader skips",
             dict(good, **{"tests/support/a.cpp": "int a;\n", "tests/core/log_test.cpp": "int t;\n"}),
             ("libs", "engine", "gameobj", "tools", "tests/core", "bench"), 1,
             "tests/support/ holds sources (tests/support/a.cpp) but the check read none of them"),
        ]
        saved = check_layers.include_graph.SOURCE_FOLDERS
        for case, files, folders, code, text in cases:
            with self.subTest(case=case):
                check_layers.include_graph.SOURCE_FOLDERS = folders or saved
                try:
                    found = run_main(check_layers, "--root", make_tree(files))
                finally:
                    check_layers.include_graph.SOURCE_FOLDERS = saved
                self.assertEqual(found[0], code, found[1])
                if code:
                    self.assertIn(text, found[1])
                else:
                    self.assertEqual(found[1], "")

    def test_angle_bracket_includes_of_the_tree_are_checked_like_quoted_ones(self):
        found = self.violations({
            "engine/gen/level.cpp": "#include <vector>\n#include <engine/world/camera.h>\n",
            "engine/world/camera.h": "#pragma once\n",
            "engine/shell/main.cpp": "#include <engine/world/camera.h>\n",
        })
        self.assertEqual(found, [("engine/gen/level.cpp", 2, "engine/world/camera.h")])

    def test_the_build_adds_and_links_the_folders_in_the_order_of_the_table(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(root, "CMakeLists.txt")) as f:
            text = f.read()
        match = re.search(r"set\(TORVANE_FOLDERS\s([^)]*)\)", text)
        self.assertIsNotNone(match, "no TORVANE_FOLDERS list in CMakeLists.txt")
        folders = match.group(1).split()
        rows = [check_layers.layer_of(folder)[0] for folder in folders]
        self.assertEqual(rows, sorted(rows), "TORVANE_FOLDERS, by row of LAYERS: %s" % list(zip(folders, rows)))
        for row in check_layers.LAYERS:
            for folder in row:
                if os.path.isfile(os.path.join(root, folder, "CMakeLists.txt")):
                    self.assertIn(folder, folders)

    @unittest.skipUnless(shutil.which(os.environ.get("CMAKE", "cmake")), "no cmake")
    def test_a_listed_folder_without_a_cmakelists_stops_the_configuration(self):
        # The build's own torvane_add_folders, on a project of two folders.
        here = os.path.dirname(os.path.abspath(__file__))
        helpers = os.path.realpath(os.path.join(here, "..", "..", "cmake", "torvane.cmake"))
        for folders, code, text in [("engine/core engine/gen", 0, ""),
                                    ("engine/core engine/world engine/gen", 1,
                                     "engine/world/ is listed in TORVANE_FOLDERS but has no CMakeLists.txt")]:
            with self.subTest(folders=folders):
                root = make_tree({
                    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(fixture NONE)\n"
                                      "include(%s)\ntorvane_add_folders(%s)\n" % (helpers, folders),
                    "engine/core/CMakeLists.txt": "message(STATUS \"core added\")\n",
                    "engine/gen/CMakeLists.txt": "message(STATUS \"gen added\")\n",
                    "engine/world/world.cpp": "int world;\n",
                })
                run = subprocess.run([os.environ.get("CMAKE", "cmake"), "-S", root, "-B", os.path.join(root, "build")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode != 0, bool(code), run.stdout + run.stderr)
                self.assertIn(text, run.stderr)
                if not code:
                    self.assertLess(run.stdout.index("core added"), run.stdout.index("gen added"))

    @unittest.skipUnless(shutil.which(os.environ.get("CMAKE", "cmake")), "no cmake")
    def test_a_child_folder_without_a_cmakelists_stops_the_configuration(self):
        # The build's own torvane_add_child_folders, in a tests/ of three folders.
        here = os.path.dirname(os.path.abspath(__file__))
        helpers = os.path.realpath(os.path.join(here, "..", "..", "cmake", "torvane.cmake"))
        base = {
            "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(fixture NONE)\n"
                              "include(%s)\nadd_subdirectory(tests)\n" % helpers,
            "tests/CMakeLists.txt": "torvane_add_child_folders(NOT_BUILT support)\n",
            "tests/core/CMakeLists.txt": "message(STATUS \"core added\")\n",
            "tests/gen/CMakeLists.txt": "message(STATUS \"gen added\")\n",
            "tests/support/helper.cpp": "int helper;\n",
            "tests/notes.txt": "a file, not a folder\n",
        }
        for case, extra, code, text in [
                ("every folder builds or is named", {}, 0, ""),
                ("a folder of tests without one", {"tests/shell/scene_test.cpp": "int t;\n"}, 1,
                 "tests/shell/ has no CMakeLists.txt: give it one, or name it after NOT_BUILT in tests/CMakeLists.txt"),
                ("a folder of fixtures nested deeper has none", {"tests/gen/fixtures/map.txt": "x\n"}, 0, "")]:
            with self.subTest(case=case):
                root = make_tree(dict(base, **extra))
                run = subprocess.run([os.environ.get("CMAKE", "cmake"), "-S", root, "-B", os.path.join(root, "build")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode != 0, bool(code), run.stdout + run.stderr)
                self.assertIn(text, " ".join(run.stderr.split()))
                if not code:
                    self.assertLess(run.stdout.index("core added"), run.stdout.index("gen added"))

    def test_every_layer_of_the_table_is_a_folder_of_the_tree(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        for row in check_layers.LAYERS:
            for folder in row:
                self.assertTrue(os.path.isdir(os.path.join(root, folder)), folder)


class CheckSymbols(unittest.TestCase):
    def test_a_use_is_an_edge_when_the_definition_the_link_takes_lies_above_or_beside(self):
        # (folder using the symbol, [(defining folder, weak?)], the edge or None)
        cases = [
            ("engine/render", [("engine/gui", False)], ("engine/render", "engine/gui")),
            ("engine/render", [("engine/core", False)], None),
            ("engine/render", [("engine/render", False)], None),
            ("platform/win32", [("platform/d3d9", False)], ("platform/win32", "platform/d3d9")),
            ("platform/d3d9", [("platform/win32", False)], None),
            ("platform/debug", [("platform/steam", False)], ("platform/debug", "platform/steam")),
            # A weak stand-in of its own does not hide the strong definition above.
            ("engine/render", [("engine/render", True), ("engine/gui", False)], ("engine/render", "engine/gui")),
            ("engine/render", [("engine/render", True), ("engine/gui", True)], None),
            ("engine/gui", [("engine/shell", True)], ("engine/gui", "engine/shell")),
            ("engine/world", [("engine/render", False), ("engine/shell", True)], None),
            ("engine/audio", [], None),  # the C runtime's, or a library's
        ]
        for user, definers, edge in cases:
            with self.subTest(user=user, definers=definers):
                objects = [(folder, {"_Z4usedv": weak}, set()) for folder, weak in definers]
                objects.append((user, {}, {"_Z4usedv"}))
                expected = {edge: {"_Z4usedv"}} if edge else {}
                self.assertEqual(check_symbols.upward_uses(objects), expected)

    def test_only_the_cores_operators_new_and_delete_serve_everyone(self):
        objects = [
            ("engine/core", {"_Znwm": False, "_ZdlPvm": False, "_Z5fatalPKcz": False}, set()),
            ("libs/squirrel", {}, {"_Znwm", "_ZdlPvm", "_Z5fatalPKcz"}),
            ("engine/shell", {"_Znam": False}, set()),
            ("engine/gen", {}, {"_Znam"}),
        ]
        self.assertEqual(check_symbols.upward_uses(objects), {
            ("libs/squirrel", "engine/core"): {"_Z5fatalPKcz"},
            ("engine/gen", "engine/shell"): {"_Znam"},
        })


COMPILED = {}  # source text: its object file, compiled once for every fixture that has it


def compiled(text, obj):
    """Writes the object file of the C++ source `text` to `obj`."""
    if text not in COMPILED:
        folder = tempfile.mkdtemp(prefix="layering_obj_")
        with open(os.path.join(folder, "source.cpp"), "w") as f:
            f.write(text)
        subprocess.run([os.environ.get("CXX", "c++"), "-c", os.path.join(folder, "source.cpp"), "-o",
                        os.path.join(folder, "source.o")], check=True)
        COMPILED[text] = os.path.join(folder, "source.o")
    shutil.copyfile(COMPILED[text], obj)


def make_build(sources, libraries, executable=None):
    """A source tree of `sources` ({path: text}) and beside it a build folder as CMake's
    Ninja generator leaves it: each library of `libraries` ({name: [source path]}) is
    an object library whose objects are compiled here for real, and the sources of
    `executable` are the executable's own objects (by default a main.cpp of nothing
    else)."""
    if executable is None:
        sources = dict(sources, **{check_symbols.EXECUTABLE_MAIN: "int main() { return 0; }\n"})
        executable = [check_symbols.EXECUTABLE_MAIN]
    root = make_tree(sources)
    build = os.path.join(root, "build")
    os.makedirs(build)
    with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
        f.write("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % root)
    ninja = []

    def compile_objects(name, paths):
        objects = []
        for path in paths:
            obj = "%s/CMakeFiles/%s.dir/%s.o" % (os.path.dirname(path), name, os.path.basename(path))
            os.makedirs(os.path.join(build, os.path.dirname(obj)), exist_ok=True)
            compiled(sources[path], os.path.join(build, obj))
            ninja.append("build %s: CXX_COMPILER__%s_Release %s" % (obj, name, os.path.join(root, path)))
            objects.append(obj)
        return objects

    for name, paths in libraries.items():
        objects = compile_objects(name, paths)
        ninja += ["# Object library %s" % name, "", "build %s: phony %s" % (name, " ".join(objects)), ""]
    objects = compile_objects(check_symbols.EXECUTABLE, executable)
    if objects:
        ninja += ["# Link the executable bin/%s" % check_symbols.EXECUTABLE, "",
                  "build bin/%s: CXX_EXECUTABLE_LINKER__%s_Release %s" % (
                      check_symbols.EXECUTABLE, check_symbols.EXECUTABLE, " ".join(objects)), ""]
    with open(os.path.join(build, "build.ninja"), "w") as f:
        f.write("\n".join(ninja) + "\n")
    return build


def replace_in_file(path, old, new):
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace(old, new))


@unittest.skipUnless(shutil.which(os.environ.get("CXX", "c++")) and shutil.which("nm"), "no compiler or nm")
class CheckSymbolsOnObjects(unittest.TestCase):
    def report(self, build):
        return run_main(check_symbols, build)

    def test_a_lower_object_calling_a_function_a_higher_one_defines_is_reported(self):
        build = make_build({
            "engine/gen/runtime.cpp": "int camera_x();\nint runtime_step() { return camera_x() + 1; }\n",
            "engine/world/camera.cpp": "int camera_x() { return 3; }\nint camera_y() { return 4; }\n",
            "engine/shell/scene.cpp": "int camera_y();\nint scene_step() { return camera_y(); }\n",
        }, {"engine_gen": ["engine/gen/runtime.cpp"], "engine_world": ["engine/world/camera.cpp"],
            "engine_shell": ["engine/shell/scene.cpp"]})
        code, out = self.report(build)
        self.assertEqual((code, out), (1, "engine/gen -> engine/world: camera_x()\n"))

    def test_calls_that_point_down_pass(self):
        build = make_build({
            "engine/gen/runtime.cpp": "int runtime_step() { return 1; }\n",
            "engine/world/camera.cpp": "int runtime_step();\nint camera_x() { return runtime_step(); }\n",
        }, {"engine_gen": ["engine/gen/runtime.cpp"], "engine_world": ["engine/world/camera.cpp"]})
        self.assertEqual(self.report(build), (0, ""))

    def test_an_object_of_a_folder_the_table_does_not_know_is_reported(self):
        build = make_build({
            "engine/physics/body.cpp": "int body_mass() { return 2; }\n",
        }, {"engine_physics": ["engine/physics/body.cpp"]})
        code, out = self.report(build)
        self.assertEqual(code, 1)
        self.assertIn("engine/physics/ is in no layer of the table", out)


    def test_the_executables_own_objects_are_checked(self):
        # A lower subsystem calling what only the executable's main.cpp defines.
        build = make_build({
            "engine/gen/runtime.cpp": "int shell_entry();\nint runtime_step() { return shell_entry(); }\n",
            "engine/shell/main.cpp": "int runtime_step();\nint shell_entry() { return 1; }\n"
                                     "int main() { return runtime_step(); }\n",
        }, {"engine_gen": ["engine/gen/runtime.cpp"]}, executable=["engine/shell/main.cpp"])
        self.assertEqual(self.report(build), (1, "engine/gen -> engine/shell: shell_entry()\n"))

    def test_a_check_that_reads_nothing_fails(self):
        sources = {
            "engine/gen/runtime.cpp": "int runtime_step() { return 1; }\n",
            "engine/world/camera.cpp": "int runtime_step();\nint camera_x() { return runtime_step(); }\n",
            "engine/shell/scene.cpp": "int scene_step() { return 2; }\n",
            "platform/wintypes/wintypes.h": "#pragma once\n",  # headers only: nothing to build
        }
        every_folder = {"engine_gen": ["engine/gen/runtime.cpp"], "engine_world": ["engine/world/camera.cpp"],
                "engine_shell": ["engine/shell/scene.cpp"]}

        def emptied(build):
            open(os.path.join(build, "build.ninja"), "w").close()

        def comment_changed(build):
            replace_in_file(os.path.join(build, "build.ninja"), "# Object library", "# Object-library")

        def object_suffix_changed(build):
            replace_in_file(os.path.join(build, "build.ninja"), ".cpp.o", ".cpp.obj")

        def executable_rule_renamed(build):
            replace_in_file(os.path.join(build, "build.ninja"), "CXX_COMPILER__%s_" % check_symbols.EXECUTABLE,
                            "CXX_COMPILER__game_")

        def no_build_ninja(build):
            os.remove(os.path.join(build, "build.ninja"))

        main_unchecked = "compiles no engine/shell/main.cpp for the executable torvane"

        # (case, libraries built, change to the build folder, exit code, text the report holds)
        cases = [
            ("every folder contributes", every_folder, None, 0, ""),
            ("an empty build.ninja", every_folder, emptied, 1, "names no object"),
            ("CMake's comment changed", every_folder, comment_changed, 1, "names no object"),
            ("CMake's compile lines changed", every_folder, object_suffix_changed, 1, "names no object"),
            ("a folder with sources builds no object", {"engine_world": ["engine/world/camera.cpp"]}, None, 1,
             "engine/gen/ holds sources (engine/gen/runtime.cpp) but no object of the build comes from it"),
            ("the executable's compile rule renamed", every_folder, executable_rule_renamed, 1, main_unchecked),
            ("a folder that is no build folder", every_folder, no_build_ninja, 1,
             "has no build.ninja: not a Ninja build folder of CMake"),
        ]
        for case, libraries, change, code, text in cases:
            with self.subTest(case=case):
                build = make_build(sources, libraries)
                if change:
                    change(build)
                found = self.report(build)
                self.assertEqual(found[0], code, found[1])
                if code:
                    self.assertIn(text, found[1])
                else:
                    self.assertEqual(found[1], "")

    def test_an_executable_without_its_main_fails(self):
        sources = {"engine/gen/runtime.cpp": "int runtime_step() { return 1; }\n",
                   "engine/shell/entry.cpp": "int entry() { return 2; }\n"}
        build = make_build(sources, {"engine_gen": ["engine/gen/runtime.cpp"]}, executable=["engine/shell/entry.cpp"])
        code, out = self.report(build)
        self.assertEqual(code, 1, out)
        self.assertIn("compiles no engine/shell/main.cpp for the executable torvane", out)

    def test_a_missing_build_ninja_is_named_without_a_traceback(self):
        # The script as ./test runs it, on a folder CMake configured without Ninja.
        build = tempfile.mkdtemp(prefix="layering_build_")
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % build)
        run = subprocess.run([sys.executable, check_symbols.__file__, build], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("%s has no build.ninja: not a Ninja build folder of CMake" % build, run.stdout)
        self.assertNotIn("Traceback", run.stderr)

    def test_build_ninja_is_read_once(self):
        build = make_build({"engine/gen/runtime.cpp": "int runtime_step() { return 1; }\n"},
                           {"engine_gen": ["engine/gen/runtime.cpp"]})
        opened = []

        def counting_open(path, *args, **kwargs):
            opened.append(os.path.basename(path))
            return open(path, *args, **kwargs)

        check_symbols.open = counting_open
        try:
            self.assertEqual(self.report(build), (0, ""))
        finally:
            del check_symbols.open
        self.assertEqual(opened.count("build.ninja"), 1, opened)


@unittest.skipUnless(os.environ.get("TORVANE_BUILD_DIR"), "TORVANE_BUILD_DIR names no build folder")
class CheckSymbolsOnTheRealBuildFiles(unittest.TestCase):
    """The reading of build.ninja against what CMake really writes: a copy of the
    build's top-level files, so that the changes below touch nothing of the build."""

    def setUp(self):
        real = os.environ["TORVANE_BUILD_DIR"]
        self.build = tempfile.mkdtemp(prefix="layering_build_")
        for name in ("CMakeCache.txt", "build.ninja"):
            shutil.copy(os.path.join(real, name), self.build)

    def test_every_subsystem_and_the_executables_main_are_found(self):
        libraries = check_symbols.object_libraries(self.build, check_symbols.read_build_ninja(self.build))
        placed, unplaced = check_symbols.placed_objects(check_symbols.tree_paths(self.build, libraries))
        self.assertEqual(unplaced, {})
        root = check_symbols.source_root(self.build)
        self.assertEqual(check_symbols.silent_folders(root, placed), {})
        folders = {folder for library in placed for folder, _ in library}
        for row in check_layers.LAYERS:
            for folder in row:
                if folder.startswith(check_symbols.LINKED_TOPS) and folder != "platform/wintypes":
                    self.assertIn(folder, folders)
        objects = [obj for library in placed for _, obj in library]
        self.assertTrue(any(obj.endswith("/torvane.dir/main.cpp.o") for obj in objects), objects[:5])

    def test_a_changed_comment_fails_the_check(self):
        replace_in_file(os.path.join(self.build, "build.ninja"), "# Object library", "# Object-library")
        code, out = run_main(check_symbols, self.build)
        self.assertEqual(code, 1, out)
        self.assertIn("names no object", out)

    def test_a_renamed_compile_rule_of_the_executable_fails_the_check(self):
        replace_in_file(os.path.join(self.build, "build.ninja"), "CXX_COMPILER__%s_" % check_symbols.EXECUTABLE,
                        "CXX_COMPILER__game_")
        code, out = run_main(check_symbols, self.build)
        self.assertEqual(code, 1, out)
        self.assertIn("compiles no engine/shell/main.cpp for the executable torvane", out)


class IncludeCycles(unittest.TestCase):
    def test_strongly_connected_sets(self):
        edges = {"a": {"b"}, "b": {"c"}, "c": {"a", "d"}, "d": {"e"}, "e": {"d"}, "f": {"a"}}
        sets = include_cycles.strongly_connected(sorted("abcdef"), edges)
        self.assertEqual(sorted(sets), [["a", "b", "c"], ["d", "e"], ["f"]])

    def test_a_header_and_its_source_are_one_node(self):
        # log.h -> nothing; log.cpp -> fatal.h; fatal.cpp -> log.h: one knot of two nodes.
        root = make_tree({
            "engine/core/log.h": "#pragma once\n",
            "engine/core/log.cpp": '#include "engine/core/log.h"\n#include "engine/core/fatal.h"\n',
            "engine/core/fatal.h": "#pragma once\n",
            "engine/core/fatal.cpp": '#include "engine/core/fatal.h"\n#include "engine/core/log.h"\n',
            "engine/core/mem.h": '#include "engine/core/log.h"\n',
        })
        _, out = run_main(include_cycles, "--root", root)
        self.assertEqual(out, "strongly connected set: 2 nodes, 4 files\n"
                                         "  engine/core/fatal\n  engine/core/log\n")

    def test_folders_fold_a_subsystem_into_one_node(self):
        # gen includes the shell for one global while the shell includes gen: two
        # subsystems knotted, though no file reaches itself.
        root = make_tree({
            "engine/gen/compose.cpp": '#include "engine/shell/modes/flow.h"\n',
            "engine/gen/tiles.h": "#pragma once\n",
            "engine/shell/modes/flow.h": "#pragma once\n",
            "engine/shell/scene.cpp": '#include "engine/gen/tiles.h"\n',
            "engine/core/log.h": "#pragma once\n",
        })
        for options, expected in [([], "largest strongly connected set: 1 node (no include cycles)\n"),
                                  (["--folders"], "strongly connected set: 2 nodes, 4 files\n"
                                                  "  engine/gen\n  engine/shell\n")]:
            _, out = run_main(include_cycles, "--root", root, *options)
            self.assertEqual(out, expected, options)


if __name__ == "__main__":
    unittest.main()
