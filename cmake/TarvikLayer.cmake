# SPDX-License-Identifier: GPL-3.0-or-later
# tarvik_layer(NAME SOURCES ... HEADERS ... USES ... LIBS ...)
#
# One layer of the program: a static library that sees only its own headers
# and those of the layers it USES (and theirs, all the way down). Its include
# root, in the build tree, holds links to exactly those headers under their
# paths in src/, so an include in the wrong direction does not compile.
# HEADERS and SOURCES are paths relative to src/.
set(TARVIK_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

function(tarvik_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;USES;LIBS" ${ARGN})
  set(sources)
  foreach(s IN LISTS L_SOURCES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/src/${s})
  endforeach()
  add_library(${name} STATIC ${sources})

  set(visible ${L_HEADERS})
  foreach(dep IN LISTS L_USES)
    get_property(dep_headers GLOBAL PROPERTY TARVIK_LAYER_HEADERS_${dep})
    list(APPEND visible ${dep_headers})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY TARVIK_LAYER_HEADERS_${name} ${visible})

  set(root ${TARVIK_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(h IN LISTS visible)
    get_filename_component(dir ${root}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${h} ${root}/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_USES} ${L_LIBS})
endfunction()

# The headers of a folder of src/, relative to src/.
function(tarvik_headers out folder)
  file(GLOB found RELATIVE ${CMAKE_SOURCE_DIR}/src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
