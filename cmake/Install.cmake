# What `cmake --install` (and `make install`) puts where, and the Debian
# package that CPack builds from the same install (`make deb`).
include(GNUInstallDirs)

install(TARGETS tovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, filled in for the prefix it is installed under and
# compressed as distributions ship them (gzip -n: no name or time inside,
# so the same source gives the same bytes).
set(man_out ${PROJECT_BINARY_DIR}/doc/installed)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(TOVRA_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/doc/tovra.1.in\" \"${man_out}/tovra.1\" @ONLY)
  execute_process(COMMAND gzip -9nf \"${man_out}/tovra.1\" COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES ${man_out}/tovra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documentation folder: the README, an example configuration script and
# the licences (Debian looks for them in the file named copyright).
set(copyright ${PROJECT_BINARY_DIR}/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tovra_license)
set(copyright_text "tovra ${PROJECT_VERSION}, licence ${TOVRA_LICENSE}:\n\n${tovra_license}")
if(TOVRA_TREE_SITTER_BUNDLED)
  file(READ ${TOVRA_TREE_SITTER_LICENSE} tree_sitter_license)
  string(APPEND copyright_text "\nThe program contains the tree-sitter runtime, under this licence:\n\n"
         "${tree_sitter_license}")
endif()
file(WRITE ${copyright} "${copyright_text}")
install(FILES README.md LICENSE ${copyright} doc/tovra.lua DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tovra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tovra developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "modal text editor for the terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tovra developers <tovra@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description, in lines of at most 80 columns as dpkg shows them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tovra is a modal text editor for a character terminal on Linux, driven from\n"
    "the keyboard: normal, write and palette modes, any number of cursors per\n"
    "buffer, unlimited undo, buffers as tabs in panes, splits, nine workspaces,\n"
    "a command palette, Lua 5.1 configuration scripts, tree-sitter grammars\n"
    "loaded at run time and paste from the X11 clipboard.")
if(TOVRA_TREE_SITTER_BUNDLED)
  list(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "\n\nThe tree-sitter runtime ${TOVRA_TREE_SITTER_VERSION} is built into the binary, so\n"
       "grammars of language ABI 13 to 15 load.")
endif()
list(JOIN CPACK_DEBIAN_PACKAGE_DESCRIPTION "" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
include(CPack)
