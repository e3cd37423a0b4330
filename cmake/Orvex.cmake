# SPDX-License-Identifier: GPL-3.0-or-later
# Small helpers so that adding a source or a test file never needs a CMake edit.

# orvex_library(<folder> [DEPS <targets>...] [QT <components>...])
# Builds src/<folder>/*.cpp into the static library orvex_<folder>.
function(orvex_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;QT" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_qt Qt6::Core)
  foreach(c IN LISTS ARG_QT)
    list(APPEND _qt Qt6::${c})
  endforeach()
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    # A layer with no sources yet: an interface library keeps its dependents linking.
    add_library(orvex_${folder} INTERFACE)
    target_include_directories(orvex_${folder} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvex_${folder} INTERFACE ${_qt} ${ARG_DEPS})
    return()
  endif()
  add_library(orvex_${folder} STATIC ${_src})
  target_include_directories(orvex_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvex_${folder} PUBLIC ${_qt} ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORVEX_ENGINE_LIBS orvex_${folder})
endfunction()

# orvex_programs(<prefix> LIBS ...): every <prefix>*.cpp in the current folder becomes one program
# (used by fuzz/ and bench/, whose files each stand alone).
function(orvex_programs prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;OPTIONS" ${ARGN})
  file(GLOB _progs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${prefix}*.cpp)
  foreach(p IN LISTS _progs)
    get_filename_component(_name ${p} NAME_WE)
    add_executable(${_name} ${p})
    target_link_libraries(${_name} PRIVATE ${ARG_LIBS})
    if(ARG_OPTIONS)
      target_link_options(${_name} PRIVATE ${ARG_OPTIONS})
    endif()
  endforeach()
endfunction()

# orvex_tests(<folder> [LIBS <targets>...])
# Every tests/<folder>/tst_<name>.cpp becomes the test <folder>_<name>.
# Other .cpp/.h files in the folder are shared helpers linked into each test.
function(orvex_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _helpers EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
  foreach(t IN LISTS _tests)
    get_filename_component(_name ${t} NAME_WE)
    string(REGEX REPLACE "^tst_" "" _name ${_name})
    set(_target ${folder}_${_name})
    add_executable(${_target} ${t} ${_helpers})
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${_target} PRIVATE Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${_target} PRIVATE
      ORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES LABELS ${folder} TIMEOUT 300)
  endforeach()
endfunction()
