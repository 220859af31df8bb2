# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package on POSIX hosts, a zip for Windows. Both take their version
# from the project() call, the one `tolmere --version` prints.
include(GNUInstallDirs)

set(TOLMERE_MAN_PAGE ${CMAKE_SOURCE_DIR}/docs/tolmere.1)
set(TOLMERE_GUIDE ${CMAKE_SOURCE_DIR}/docs/guide-ko.md)
set(TOLMERE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

# The guide as the zip carries it, guide-ko.txt: UTF-8 with a byte-order mark
# and CR LF line ends, which every Notepad shows right. Made in every build,
# so that the tests read what the zip ships.
set(TOLMERE_WINDOWS_GUIDE ${CMAKE_BINARY_DIR}/guide/guide-ko.txt)
add_custom_command(
  OUTPUT ${TOLMERE_WINDOWS_GUIDE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOLMERE_GUIDE} -DOUTPUT=${TOLMERE_WINDOWS_GUIDE}
          -P ${CMAKE_SOURCE_DIR}/cmake/text_for_windows.cmake
  DEPENDS ${TOLMERE_GUIDE} ${CMAKE_SOURCE_DIR}/cmake/text_for_windows.cmake
  COMMENT "Writing the guide for Windows"
  VERBATIM)
add_custom_target(windows_guide ALL DEPENDS ${TOLMERE_WINDOWS_GUIDE})

# The guide as a web page for the zip, guide-ko.html: a whole HTML document
# in UTF-8, rendered by cmark-gfm (Debian's package cmark-gfm) with its table
# extension, so that the guide's tables read as tables in any browser. Made
# in every build that finds cmark-gfm, so that the tests read what the zip
# ships; a Windows build cannot do without it.
find_program(TOLMERE_CMARK_GFM cmark-gfm)
set(TOLMERE_HTML_GUIDE "")
if(TOLMERE_CMARK_GFM)
  set(TOLMERE_HTML_GUIDE ${CMAKE_BINARY_DIR}/guide/guide-ko.html)
  add_custom_command(
    OUTPUT ${TOLMERE_HTML_GUIDE}
    COMMAND ${CMAKE_COMMAND} -DCMARK_GFM=${TOLMERE_CMARK_GFM} -DINPUT=${TOLMERE_GUIDE}
            -DOUTPUT=${TOLMERE_HTML_GUIDE} -P ${CMAKE_SOURCE_DIR}/cmake/guide_html.cmake
    DEPENDS ${TOLMERE_GUIDE} ${CMAKE_SOURCE_DIR}/cmake/guide_html.cmake
    COMMENT "Rendering the guide as HTML"
    VERBATIM)
  add_custom_target(html_guide ALL DEPENDS ${TOLMERE_HTML_GUIDE})
elseif(WIN32)
  message(FATAL_ERROR "cmark-gfm not found: the zip's guide-ko.html is rendered by it "
                      "(Debian: apt-get install cmark-gfm)")
endif()

if(WIN32)
  # The licence as the zip carries it, LICENSE.txt: CR LF line ends, a name
  # that Windows opens in Notepad. It is ASCII: no byte-order mark.
  set(TOLMERE_WINDOWS_LICENSE ${CMAKE_BINARY_DIR}/guide/LICENSE.txt)
  add_custom_command(
    OUTPUT ${TOLMERE_WINDOWS_LICENSE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${TOLMERE_LICENSE} -DOUTPUT=${TOLMERE_WINDOWS_LICENSE}
            -DBYTE_ORDER_MARK=OFF -P ${CMAKE_SOURCE_DIR}/cmake/text_for_windows.cmake
    DEPENDS ${TOLMERE_LICENSE} ${CMAKE_SOURCE_DIR}/cmake/text_for_windows.cmake
    COMMENT "Writing the licence for Windows"
    VERBATIM)
  add_custom_target(windows_license ALL DEPENDS ${TOLMERE_WINDOWS_LICENSE})
  # The zip is flat: the program, the Korean guide in both forms and the
  # licence side by side, so that unpacking it anywhere gives a tolmere.exe
  # ready to run.
  install(TARGETS tolmere RUNTIME DESTINATION .)
  install(FILES ${TOLMERE_WINDOWS_GUIDE} ${TOLMERE_HTML_GUIDE} ${TOLMERE_WINDOWS_LICENSE} DESTINATION .)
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
  # share/doc/tolmere: the licence under the name Debian gives it, and the
  # guide in its Markdown source.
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
