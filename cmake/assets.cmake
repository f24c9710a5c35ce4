# The asset step: the web UI's build output (ui/dist, or our stand-in page when it is absent)
# and config/ become one generated C++ source, ${OVIX_EMBEDDED_SOURCE}.

option(OVIX_BUILD_UI "Run the web UI's npm build as part of the CMake build" OFF)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_ui_dir ${CMAKE_SOURCE_DIR}/ui)
set(_ui_dist ${_ui_dir}/dist)
set(OVIX_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/ovix_embedded.cpp)

set(_ui_build_deps)
if(OVIX_BUILD_UI AND EXISTS ${_ui_dir}/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${_ui_dir}/src/* ${_ui_dir}/public/*)
  set(_ui_stamp ${CMAKE_BINARY_DIR}/generated/ui-build.stamp)
  add_custom_command(
    OUTPUT ${_ui_stamp}
    COMMAND ${NPM_EXECUTABLE} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${_ui_stamp}
    WORKING_DIRECTORY ${_ui_dir}
    DEPENDS ${_ui_sources} ${_ui_dir}/package.json ${_ui_dir}/index.html
    COMMENT "Building the web UI"
    VERBATIM)
  set(_ui_build_deps ${_ui_stamp})
endif()

# Globbed with CONFIGURE_DEPENDS so that a web UI built later switches the build over to it.
file(GLOB _ui_index CONFIGURE_DEPENDS ${_ui_dist}/index.html)
if(_ui_index OR _ui_build_deps)
  set(_asset_dir ${_ui_dist})
else()
  set(_asset_dir ${CMAKE_SOURCE_DIR}/cmake/fallback-page)
  message(STATUS "ui/dist not built: embedding the stand-in page")
endif()
file(GLOB_RECURSE _asset_files CONFIGURE_DEPENDS ${_asset_dir}/*)
file(GLOB _cap_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/capabilities/*.json)

# A test build can trust a key of its own, made once per build folder, so that the end-to-end
# tests can sign update archives. Its secret half never leaves the build folder.
set(_pubkey_arg "--pubkey=${OVIX_UPDATER_PUBKEY}")
set(_pubkey_deps)
if(OVIX_TEST_UPDATE_KEY)
  set(OVIX_TEST_UPDATE_KEY_DIR ${CMAKE_BINARY_DIR}/test-update-key)
  if(NOT EXISTS ${OVIX_TEST_UPDATE_KEY_DIR}/update.pub OR NOT EXISTS ${OVIX_TEST_UPDATE_KEY_DIR}/update.key)
    find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
    file(MAKE_DIRECTORY ${OVIX_TEST_UPDATE_KEY_DIR})
    execute_process(
      COMMAND ${MINISIGN_EXECUTABLE} -G -f -W -p update.pub -s update.key
      WORKING_DIRECTORY ${OVIX_TEST_UPDATE_KEY_DIR}
      OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(_pubkey_arg --pubkey-file=${OVIX_TEST_UPDATE_KEY_DIR}/update.pub)
  set(_pubkey_deps ${OVIX_TEST_UPDATE_KEY_DIR}/update.pub)
endif()

add_custom_command(
  OUTPUT ${OVIX_EMBEDDED_SOURCE}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/embed.py
          --assets ${_asset_dir}
          --config ${CMAKE_SOURCE_DIR}/config/app.json
          --capabilities ${CMAKE_SOURCE_DIR}/config/capabilities
          "${_pubkey_arg}"
          --out ${OVIX_EMBEDDED_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/embed.py ${CMAKE_SOURCE_DIR}/config/app.json ${_cap_files}
          ${_asset_files} ${_pubkey_deps} ${_ui_build_deps}
  COMMENT "Embedding the page and the configuration"
  VERBATIM)
