# SPDX-License-Identifier: GPL-3.0-or-later
# Installing Orvex like a Linux program (programs, desktop entry, icons, man pages, bash
# completion, documentation) and making its Debian package with CPack:
#   cmake -S . -B build/pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF -DORVEX_BENCH=OFF
#   cmake --build build/pkg && (cd build/pkg && cpack -G DEB)
include(GNUInstallDirs)

option(ORVEX_MAN "Make the man pages with help2man" ON)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(ORVEX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvex)

# Programs.
set(_programs)
foreach(t orvex orvex-cli hartsim)
  if(TARGET ${t})
    list(APPEND _programs ${t})
  endif()
endforeach()
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The windowed program's desktop entry and its icon in the hicolor theme.
if(TARGET orvex)
  install(FILES ${_pkg}/orvex.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  # The record data and markers file types the desktop entry opens.
  install(FILES ${_pkg}/orvex-mime.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages RENAME orvex.xml)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${_pkg}/icons/hicolor/${size}x${size}/apps/orvex.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${_pkg}/icons/orvex.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()

# Bash completion of orvex-cli's verbs and options.
if(TARGET orvex-cli)
  install(FILES ${_pkg}/bash-completion/orvex-cli
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_pkg}/copyright DESTINATION ${ORVEX_DOC_DIR})

# The package's changelog, compressed as Debian keeps it: a native package (a version
# without a Debian revision) names it changelog.gz. gzip -n leaves out the name and time,
# so the package is the same from build to build.
find_program(ORVEX_GZIP_CHANGELOG gzip)
if(ORVEX_GZIP_CHANGELOG)
  set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${_changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${_pkg}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog
    COMMAND ${ORVEX_GZIP_CHANGELOG} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${_pkg}/changelog
    COMMENT "Compressed changelog"
    VERBATIM)
  add_custom_target(orvex_changelog ALL DEPENDS ${_changelog})
  install(FILES ${_changelog} DESTINATION ${ORVEX_DOC_DIR})
else()
  message(STATUS "gzip not found: the changelog is left out of the installation")
endif()

# Man pages, made from each program's own --help and --version.
if(ORVEX_MAN)
  find_program(ORVEX_HELP2MAN help2man)
  find_program(ORVEX_GZIP gzip)
  if(NOT ORVEX_HELP2MAN)
    message(STATUS "help2man not found: no man pages (Debian package help2man)")
  elseif(CMAKE_CROSSCOMPILING)
    message(STATUS "Cross-compiling: no man pages (help2man runs the programs)")
  else()
    set(_summary_orvex "configure and watch HART field instruments")
    set(_summary_orvex-cli "HART field devices from the command line")
    set(_summary_hartsim "simulated HART field devices on a pseudo-terminal")
    set(_pages)
    foreach(t IN LISTS _programs)
      set(_out ${PROJECT_BINARY_DIR}/man/${t}.1)
      if(ORVEX_GZIP)
        string(APPEND _out .gz)
      endif()
      set(_verbs OFF)
      if(t STREQUAL "orvex-cli")
        set(_verbs ON)
      endif()
      add_custom_command(
        OUTPUT ${_out}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ORVEX_HELP2MAN} -DGZIP=${ORVEX_GZIP} -DPROGRAM=$<TARGET_FILE:${t}>
                -DNAME=${t} "-DSUMMARY=${_summary_${t}}" -DINCLUDE=${_pkg}/man/${t}.h2m -DVERBS=${_verbs}
                -DOUTPUT=${_out} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
        DEPENDS ${t} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake ${_pkg}/man/${t}.h2m
        COMMENT "Man page ${t}.1"
        VERBATIM)
      list(APPEND _pages ${_out})
    endforeach()
    add_custom_target(orvex_man ALL DEPENDS ${_pages})
    install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The Debian package: cpack -G DEB in a Release tree.
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvex developers")
set(CPACK_PACKAGE_CONTACT "Orvex developers <orvex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and watch HART field instruments")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvex is a HART primary master for configuring and watching HART field\n"
    "instruments, chiefly guided-wave level transmitters, through HART modems\n"
    "on serial ports. Its windows detect the devices on up to ten loops, edit\n"
    "their polling address, tag, descriptor and message in place, and poll\n"
    "their measured values into measurement and status windows.\n"
    "\n"
    "The package also holds orvex-cli, the same engine from the command line\n"
    "for scripts and quick checks, and hartsim, which puts simulated HART\n"
    "field devices on a pseudo-terminal for training and for trying Orvex\n"
    "without a modem.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY orvex)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/orvex")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time,
# out of its sight, and the windowed program cannot start without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET orvex)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# Ownership root:root and the usual modes of the package's folders.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
