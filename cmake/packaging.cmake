# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package on POSIX hosts, a zip for Windows. Both take their version
# from the project() call, the one `tolmere --version` prints.
include(GNUInstallDirs)

set(TOLMERE_MAN_PAGE ${CMAKE_SOURCE_DIR}/docs/tolmere.1)
set(TOLMERE_GUIDE ${CMAKE_SOURCE_DIR}/docs/guide-ko.md)
set(TOLMERE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

if(WIN32)
  # The zip is flat: the program, the Korean guide and the licence side by
  # side, so that unpacking it anywhere gives a tolmere.exe ready to run.
  install(TARGETS tolmere RUNTIME DESTINATION .)
  install(FILES ${TOLMERE_GUIDE} ${TOLMERE_LICENSE} DESTINATION .)
else()
  install(TARGETS tolmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are installed compressed, as Debian's policy has them;
  # gzip -n leaves the name and time out of the header, so the package's
  # bytes do not depend on when it was built. man finds either form.
  find_program(TOLMERE_GZIP gzip)
  if(TOLMERE_GZIP)
    set(TOLMERE_MAN_COPY ${CMAKE_BINARY_DIR}/man/tolmere.1)
    add_custom_command(
      OUTPUT ${TOLMERE_MAN_COPY}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${TOLMERE_MAN_PAGE} ${TOLMERE_MAN_COPY}
      COMMAND ${TOLMERE_GZIP} -9nf ${TOLMERE_MAN_COPY}
      DEPENDS ${TOLMERE_MAN_PAGE}
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(man_page ALL DEPENDS ${TOLMERE_MAN_COPY}.gz)
    install(FILES ${TOLMERE_MAN_COPY}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${TOLMERE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # share/doc/tolmere: the licence under the name Debian gives it, and the guide.
  install(FILES ${TOLMERE_LICENSE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES ${TOLMERE_GUIDE} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tolmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOLMERE_VENDOR})
set(CPACK_PACKAGE_CONTACT "The Tolmere developers <tolmere@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TOLMERE_SUMMARY})
set(CPACK_RESOURCE_FILE_LICENSE ${TOLMERE_LICENSE})
set(CPACK_STRIP_FILES ON)
# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tolmere-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # tolmere_<version>_<architecture>.deb
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  # The dependencies (libc, libstdc++, libgcc) come from the binary itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary above is the first line of the description; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Tolmere moves a whole web bulletin board from one flat-file board product to
another in one run. It reads the export file of the source board (Korean text
in code page 949, one URL-encoded key=value field per line, long fields
wrapped over several lines), rewrites it so that every field stands on one
line, and writes the target board's index.cgi, count.cgi and one article file
per article in data. A dry run (--check) reports what a run would do without
changing anything. The Korean guide for board administrators is in
/usr/share/doc/tolmere/guide-ko.md.")
endif()

include(CPack)
