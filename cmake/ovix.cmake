# Shared helpers for the module folders.

function(ovix_warnings target)
  # GCC 12 reports false -Wrestrict positives inside std::string at -O3 (its bug 105329); the
  # switch can go with a compiler that has the fix (GCC 13).
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# The layers of the backend, lowest first (src/README.md says what each holds). A module may use
# modules of its own layer or below, never above: above all, nothing but the top uses `app`.
# A module is its folder below src/; two stand deeper: `optimizer_engine` (optimizer/engine/) and
# `shell` (platform/linux/shell/).
set(OVIX_LAYERS
    "base"
    "json"
    "types"
    "platform shell"
    "session system probe"
    "api"
    "report"
    "optimizer_engine"
    "core"
    "announcements live optimizer download install_guard app_update booking"
    "app")

function(_ovix_layer_of module out)
  set(_i 0)
  foreach(_layer IN LISTS OVIX_LAYERS)
    string(REPLACE " " ";" _names "${_layer}")
    if(module IN_LIST _names)
      set(${out} ${_i} PARENT_SCOPE)
      return()
    endif()
    math(EXPR _i "${_i} + 1")
  endforeach()
  message(FATAL_ERROR "module `${module}` has no layer: add it to OVIX_LAYERS in cmake/ovix.cmake")
endfunction()

# ovix_module(NAME <name> [DEPS <module>...] [LIBS <imported target>...] [DEFS <definition>...] [SOURCES <file>...])
# Builds the calling folder's *.cpp (and linux/*.cpp below it) into the static library ovix_<name>.
# DEPS name other modules without the ovix_ prefix, each of the module's layer or below.
function(ovix_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;LIBS;SOURCES;DEFS" ${ARGN})
  _ovix_layer_of(${M_NAME} _own)
  foreach(_d IN LISTS M_DEPS)
    _ovix_layer_of(${_d} _dep)
    if(_dep GREATER _own)
      message(FATAL_ERROR "module `${M_NAME}` may not use `${_d}`, which stands above it (OVIX_LAYERS)")
    endif()
  endforeach()
  if(M_SOURCES)
    set(_srcs ${M_SOURCES})
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp)
  endif()
  if(_srcs)
    add_library(ovix_${M_NAME} STATIC ${_srcs})
    target_include_directories(ovix_${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    ovix_warnings(ovix_${M_NAME})
    set(_vis PUBLIC)
  else()
    add_library(ovix_${M_NAME} INTERFACE)
    target_include_directories(ovix_${M_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    set(_vis INTERFACE)
  endif()
  foreach(_d IN LISTS M_DEPS)
    target_link_libraries(ovix_${M_NAME} ${_vis} ovix_${_d})
  endforeach()
  if(M_LIBS)
    target_link_libraries(ovix_${M_NAME} ${_vis} ${M_LIBS})
  endif()
  if(M_DEFS)
    target_compile_definitions(ovix_${M_NAME} ${_vis} ${M_DEFS})
  endif()
  target_link_libraries(ovix_${M_NAME} ${_vis} Threads::Threads)
endfunction()
