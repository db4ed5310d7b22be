#!/bin/sh
# Rebuilds the game-object module with the project's CMake build and leaves it in the
# game's folder, where the running game checks it and swaps it in.
# $1: the game's folder (the build's bin/); $2: the build folder, by default the game
# folder's parent; $3: the file to leave there, by default gameobj_new.so (a running
# game names a file of its own, so that games sharing the folder each get their build).
# The module is linked into a folder of its own (target gameobj_rebuild): the game's
# gameobj.so is never written here, so a build that the game refuses leaves the
# module that the next start-up loads as it was.
set -e
bin_dir=${1:-$(pwd)/../bin/}
build_dir=$(cd "${2:-$bin_dir/..}" && pwd)
new_module=${3:-gameobj_new.so}
target="${bin_dir%/}/$new_module"
# A folder standing at the module's name would take the module in, and the game would
# find no module there: said once, here, and nothing is built.
if [ -d "$target" ]; then
  echo "rebuild_dll.sh: $target is a folder, where the new module should go: remove it" >&2
  exit 1
fi
# One build at a time in a build folder: games sharing it build in turn.
exec 9>"$build_dir/gameobj_rebuild.lock"
flock 9
cmake --build "$build_dir" --target gameobj_rebuild
# Written under a name of this script's own first: the game only ever sees a complete file.
cp "$build_dir/gameobj.build/rebuild/gameobj.so" "$target.tmp.$$"
# -T: never into a folder that appeared meanwhile.
mv -T "$target.tmp.$$" "$target" || { rm -f "$target.tmp.$$"; exit 1; }
echo "$new_module ready"
