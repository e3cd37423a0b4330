# SPDX-License-Identifier: GPL-3.0-or-later
# Makes one man page from a program's own --help and --version with help2man; run as
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DSUMMARY=... [-DINCLUDE=FILE.h2m]
#         [-DVERBS=ON] [-DGZIP=...] -DOUTPUT=... -P ManPage.cmake
# VERBS=ON adds a VERBS section with the usage of each verb that "PROGRAM --help" lists
# (as "  VERB  synopsis" lines after "Verbs:"), read from "PROGRAM help VERB".
# With GZIP the page is compressed (gzip -9n, as Debian ships man pages).
cmake_minimum_required(VERSION 3.25)
foreach(v HELP2MAN PROGRAM NAME SUMMARY OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "ManPage.cmake: ${v} is not set")
  endif()
endforeach()

# The programs run here only to print text: leak reports of sanitizer builds are noise.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
set(_work "${_dir}/${NAME}.h2m")
set(_page "${_dir}/${NAME}.1")

set(_material "")
if(INCLUDE)
  file(READ "${INCLUDE}" _material)
endif()

# roff: a backslash is \e, a minus is \-, and a line must not start with a dot or a quote.
function(_roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(VERBS)
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${_rc})")
  endif()
  string(REGEX REPLACE ".*\n[Vv]erbs:\n" "" _list "${_help}")
  string(REGEX REPLACE "\n\n.*" "" _list "${_list}")
  string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" _verbs "${_list}")
  if(NOT _verbs)
    message(FATAL_ERROR "${PROGRAM} --help lists no verbs")
  endif()
  string(APPEND _material "\n[VERBS]\n")
  foreach(_v IN LISTS _verbs)
    string(STRIP "${_v}" _v)
    execute_process(COMMAND "${PROGRAM}" help "${_v}" OUTPUT_VARIABLE _usage RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} help ${_v} failed (${_rc})")
    endif()
    string(REGEX REPLACE "^usage: " "" _usage "${_usage}")
    string(STRIP "${_usage}" _usage)
    _roff_escape("${_usage}" _usage)
    string(APPEND _material ".SS ${_v}\n.nf\n${_usage}\n.fi\n")
  endforeach()
endif()
file(WRITE "${_work}" "${_material}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --name "${SUMMARY}" --include "${_work}" --output "${_page}" "${PROGRAM}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE "${_page}")
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${_rc}): it needs --help and --version to exit with 0")
endif()

if(GZIP)
  execute_process(COMMAND "${GZIP}" -9nc "${_page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed for ${_page}")
  endif()
elseif(NOT _page STREQUAL OUTPUT)
  file(RENAME "${_page}" "${OUTPUT}")
endif()
