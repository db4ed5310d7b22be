# cmake -DMODULE=gameobj.so -DSOURCE_DIR=<project> -P gameobj_layout.cmake
# Writes into the module file, as its section ".gameobj_layout", the layout of every
# class whose objects live across a reload (the classes of GAMEOBJ_LIST_NAMES in
# engine/world/gameobj_api.h), member by member with their bases and the members' own
# types, as the compiler laid them out: pahole's reading of the module's debug
# information, after a line naming pahole's version. The game swaps a rebuilt module in
# only when each class with live objects reads as the loaded one's, by the same pahole.
# The module is compiled with -g -femit-class-debug-always, so that every class is
# whole wherever pahole finds it first.
foreach(var MODULE SOURCE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "gameobj_layout.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/engine/world/gameobj_api.h" api)
# The macro's lines: each but the last ends in a backslash.
string(REGEX MATCH "#define GAMEOBJ_LIST_NAMES\\(X\\)([^\n\\\\]*\\\\\n)*[^\n]*" list_macro "${api}")
string(REGEX MATCHALL "X\\(([A-Za-z0-9_]+)\\)" entries "${list_macro}")
set(classes)
foreach(entry ${entries})
  string(REGEX REPLACE "X\\(([A-Za-z0-9_]+)\\)" "\\1" name "${entry}")
  list(APPEND classes ${name})
endforeach()
list(REMOVE_DUPLICATES classes)
if(NOT classes)
  message(FATAL_ERROR "gameobj_layout.cmake: no GAMEOBJ_LIST_NAMES in ${SOURCE_DIR}/engine/world/gameobj_api.h")
endif()
string(REPLACE ";" "," class_list "${classes}")

find_program(PAHOLE pahole)
find_program(OBJCOPY objcopy)
if(NOT PAHOLE OR NOT OBJCOPY)
  message(FATAL_ERROR "gameobj_layout.cmake: pahole (Debian package dwarves) and objcopy are needed")
endif()
# The first line names the pahole that read the layouts: another one may print the
# same classes otherwise, which says nothing of the classes themselves.
execute_process(COMMAND ${PAHOLE} --version OUTPUT_VARIABLE pahole_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed)
if(failed OR NOT pahole_version)
  message(FATAL_ERROR "gameobj_layout.cmake: ${PAHOLE} --version said nothing")
endif()
# -M: data members only (code changes keep the layout); -E: member types expanded.
execute_process(COMMAND ${PAHOLE} -M -E -C ${class_list} ${MODULE}
                OUTPUT_VARIABLE layout ERROR_VARIABLE pahole_errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gameobj_layout.cmake: pahole failed on ${MODULE}: ${pahole_errors}")
endif()
# Every class must be there: one missing would go unchecked.
foreach(name ${classes})
  if(NOT layout MATCHES "(^|\n)(class|struct) ${name}[ :{]")
    message(FATAL_ERROR "gameobj_layout.cmake: no layout of ${name} in ${MODULE} (built without -g?)")
  endif()
endforeach()

set(text_file "${MODULE}.layout")
file(WRITE "${text_file}" "pahole ${pahole_version}\n${layout}")
execute_process(COMMAND ${OBJCOPY} --remove-section .gameobj_layout --add-section .gameobj_layout=${text_file}
                        ${MODULE}
                RESULT_VARIABLE failed ERROR_VARIABLE objcopy_errors)
file(REMOVE "${text_file}")
if(failed)
  message(FATAL_ERROR "gameobj_layout.cmake: objcopy failed on ${MODULE}: ${objcopy_errors}")
endif()
