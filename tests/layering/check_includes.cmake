# Reads every #include "..." of the folders of the layer table and fails on one the table
# does not allow (see cmake/layers.cmake), and on a source folder the table leaves out.
#   cmake -DQB_SOURCE_DIR=<tree> -P check_includes.cmake
# The tree's cmake/layers.cmake is the table.
cmake_minimum_required(VERSION 3.24)
include(${QB_SOURCE_DIR}/cmake/layers.cmake)

set(layer_of_folder)
foreach(layer IN LISTS QB_LAYERS)
  foreach(folder IN LISTS QB_LAYER_${layer}_FOLDERS)
    set(layer_of_${folder} ${layer})
  endforeach()
endforeach()

set(faults)
# Every top-level folder holding sources belongs to a layer; tests/, bench/ and build
# trees sit outside the library.
file(GLOB top_entries RELATIVE ${QB_SOURCE_DIR} ${QB_SOURCE_DIR}/*)
foreach(entry IN LISTS top_entries)
  if(NOT IS_DIRECTORY ${QB_SOURCE_DIR}/${entry} OR entry MATCHES "^(tests|bench|cmake|scripts|build.*|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE sources ${QB_SOURCE_DIR}/${entry}/*.h ${QB_SOURCE_DIR}/${entry}/*.cpp)
  if(sources AND NOT DEFINED layer_of_${entry})
    list(APPEND faults "${entry}/: a source folder no layer lists")
  endif()
endforeach()

set(edges 0)
foreach(layer IN LISTS QB_LAYERS)
  set(uses ${QB_LAYER_${layer}_USES})
  foreach(folder IN LISTS QB_LAYER_${layer}_FOLDERS)
    file(GLOB_RECURSE sources RELATIVE ${QB_SOURCE_DIR}
      ${QB_SOURCE_DIR}/${folder}/*.h ${QB_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${QB_SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        math(EXPR edges "${edges} + 1")
        if(NOT header MATCHES "/")
          continue()  # beside the includer
        endif()
        string(REGEX REPLACE "/.*" "" top "${header}")
        set(target_layer "${layer_of_${top}}")
        if(target_layer STREQUAL layer OR target_layer IN_LIST uses OR header IN_LIST uses)
          continue()
        endif()
        if(target_layer STREQUAL "")
          set(target_layer "no layer")
        endif()
        list(APPEND faults "${source}: includes ${header} (${layer} may not use ${target_layer})")
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "layering: ${count} include(s) against cmake/layers.cmake:\n  ${text}")
endif()
message(STATUS "layering: ${edges} includes, all allowed")
