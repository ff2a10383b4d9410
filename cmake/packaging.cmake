# Installation and release packages. `cmake --install` lays out the program
# and its documents; CPack makes the packages of the release list from them.
include(GNUInstallDirs)

# The folders that `cmake --install` and CPack make get the same modes under
# any umask; the files get theirs from install(): 0755 programs, 0644 the
# rest.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The linker's map of the program, kept in the build folder and never
# installed: it names every object file and archive member the link took in,
# which the release's SBOMs list (tools/release/sbom.py). lld's own map for
# MinGW leaves out the archive each member came from and the DLLs; the map in the
# form of Microsoft's linker names both.
set(quorvanta_map ${CMAKE_CURRENT_BINARY_DIR}/quorvanta.map)
if(WIN32 AND CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=lld")
  target_link_options(quorvanta PRIVATE "LINKER:--Xlink=-map:${quorvanta_map}")
else()
  target_link_options(quorvanta PRIVATE "LINKER:-Map=${quorvanta_map}")
endif()
set_property(TARGET quorvanta APPEND PROPERTY ADDITIONAL_CLEAN_FILES
  ${quorvanta_map})
# The programs that make the program's bytes, for the same SBOMs, one
# "role path" line each: the linker is the one the compiler runs, which CMake
# found beside it; objdump tells whether the Linux program loads shared
# libraries.
set(quorvanta_tools "compiler ${CMAKE_CXX_COMPILER}\n")
if(CMAKE_CXX_COMPILER_TARGET)
  string(APPEND quorvanta_tools "target ${CMAKE_CXX_COMPILER_TARGET}\n")
endif()
if(WIN32)
  string(APPEND quorvanta_tools "resource-compiler ${CMAKE_RC_COMPILER}\n")
endif()
string(APPEND quorvanta_tools "linker ${CMAKE_LINKER}\n"
  "strip ${CMAKE_STRIP}\n" "cmake ${CMAKE_COMMAND}\n"
  "objdump ${CMAKE_OBJDUMP}\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/build-tools.txt "${quorvanta_tools}")

set(quorvanta_manual_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/quorvanta.1)
set(quorvanta_readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md)

if(WIN32)
  # A Windows program ships as one folder: the exe beside its README and
  # licence, with CR LF line ends so that Notepad shows them right. README.txt
  # is doc/windows-readme.txt, the text for whoever unzips the program, with
  # the version filled in; LICENSE.txt is LICENSE. Both are made at build
  # time, so there is no second copy to keep in step.
  set(quorvanta_windows_readme ${CMAKE_CURRENT_BINARY_DIR}/windows-readme.txt)
  configure_file(doc/windows-readme.txt ${quorvanta_windows_readme} @ONLY)
  set(quorvanta_text_sources ${quorvanta_windows_readme}
                             ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  set(quorvanta_text_names README.txt LICENSE.txt)
  set(quorvanta_texts)
  foreach(input output IN ZIP_LISTS quorvanta_text_sources
                                    quorvanta_text_names)
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${output}
      COMMAND ${CMAKE_COMMAND} -D INPUT=${input}
              -D OUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${output}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${input} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake
      COMMENT "Writing ${output} with CR LF line ends"
      VERBATIM)
    list(APPEND quorvanta_texts ${CMAKE_CURRENT_BINARY_DIR}/${output})
  endforeach()
  add_custom_target(quorvanta_texts ALL DEPENDS ${quorvanta_texts})
  install(TARGETS quorvanta RUNTIME DESTINATION .)
  install(FILES ${quorvanta_texts} DESTINATION .)
else()
  # Debian keeps manual pages compressed by gzip -9n; -n leaves out the name
  # and time stamp, so the same page always gives the same bytes.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(quorvanta_manual_page_gz ${CMAKE_CURRENT_BINARY_DIR}/quorvanta.1.gz)
  add_custom_command(
    OUTPUT ${quorvanta_manual_page_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${quorvanta_manual_page}
            ${CMAKE_CURRENT_BINARY_DIR}/quorvanta.1
    COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_CURRENT_BINARY_DIR}/quorvanta.1
    DEPENDS ${quorvanta_manual_page}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quorvanta_manual_page ALL
    DEPENDS ${quorvanta_manual_page_gz})
  install(TARGETS quorvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${quorvanta_manual_page_gz}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${quorvanta_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Only the .deb holds the component debian and only the .tar.gz the
  # component archive (see package-contents.cmake); `cmake --install` installs
  # neither. In the .deb the licence is the copyright file, in Debian's
  # machine-readable format and made from LICENSE at build time.
  set(quorvanta_copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
  add_custom_command(
    OUTPUT ${quorvanta_copyright}
    COMMAND ${CMAKE_COMMAND} -D INPUT=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
            -D OUTPUT=${quorvanta_copyright}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian-copyright.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian-copyright.cmake
    COMMENT "Writing the Debian copyright file"
    VERBATIM)

  # The changelog is that of a native Debian package. Its newest entry must
  # be this version: CPack takes the package's version from the project.
  set(quorvanta_changelog ${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${quorvanta_changelog})
  file(STRINGS ${quorvanta_changelog} quorvanta_changelog_top LIMIT_COUNT 1)
  if(NOT quorvanta_changelog_top MATCHES "^quorvanta \\(([^)]+)\\) ")
    message(FATAL_ERROR "doc/changelog: the first line is no entry's heading")
  elseif(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "doc/changelog: the newest entry is for version "
      "${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
  endif()
  set(quorvanta_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${quorvanta_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${quorvanta_changelog}
            ${CMAKE_CURRENT_BINARY_DIR}/changelog
    COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
    DEPENDS ${quorvanta_changelog}
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(quorvanta_debian_documents ALL
    DEPENDS ${quorvanta_copyright} ${quorvanta_changelog_gz})

  install(FILES ${quorvanta_copyright} ${quorvanta_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME quorvanta
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION .
    COMPONENT archive EXCLUDE_FROM_ALL)

  if(BUILD_TESTING)
    # groff exits 0 even when it warns, so any output at all fails the test.
    add_test(NAME manual_page_groff_lint
      COMMAND groff -man -ww -z ${quorvanta_manual_page})
    add_test(NAME manual_page_mandoc_lint
      COMMAND mandoc -T lint -W all ${quorvanta_manual_page})
    set_tests_properties(manual_page_groff_lint manual_page_mandoc_lint
      PROPERTIES FAIL_REGULAR_EXPRESSION "." LABELS release)
  endif()
endif()

set(QUORVANTA_PACKAGE_MAINTAINER
  "Quorvanta developers <quorvanta@invalid>"
  CACHE STRING "Maintainer named in the Debian package, as Name <address>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Quorvanta developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "batch file that sets a variable to the local date and time")
set(CPACK_PACKAGE_DESCRIPTION
"quorvanta writes TMPSET.BAT, a one-line Windows batch file that sets the
environment variable named on its command line to the local date and time
in the form yymmdd-hhnnss. A batch script runs quorvanta and then CALLs
TMPSET.BAT, for example to stamp a build or name a backup after the time
it was made. Names that the command processor would read as operators are
refused, and a failed write ends with a report and exit status 1.")
set(CPACK_PACKAGE_CONTACT ${QUORVANTA_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)

# Which packages a release holds, what makes each and its file name (so the
# Windows targets' names in them) are the release list's,
# tools/release/release_artifacts.py: tools/release/packages runs CPack with
# the generator and the names of each entry. Run by hand, CPack makes the
# generators below under its own default names.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PROJECT_CONFIG_FILE
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-contents.cmake)
  # The package's architecture is left to CPack, which asks
  # dpkg --print-architecture.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANTA_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(QUORVANTA_STATIC)
    # A static executable needs no shared library: ldd calls it "not a
    # dynamic executable", so the package depends on nothing.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
