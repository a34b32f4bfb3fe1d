# What `cmake --install` (and `make install`) puts where, and the Debian
# package that CPack builds from the same install (`make deb`).
include(GNUInstallDirs)
include(cmake/Copyright.cmake)

install(TARGETS tovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, filled in for the prefix it is installed under, and the
# README, both compressed as Debian ships man pages and documents over 4 kB
# (gzip -n: no name or time inside, so the same source gives the same bytes).
set(installed ${PROJECT_BINARY_DIR}/installed)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(TOVRA_SOURCE_DATE \"${TOVRA_SOURCE_DATE}\")
  set(TOVRA_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/doc/tovra.1.in\" \"${installed}/tovra.1\" @ONLY)
  configure_file(\"${PROJECT_SOURCE_DIR}/README.md\" \"${installed}/README.md\" COPYONLY)
  execute_process(COMMAND gzip -9nf \"${installed}/tovra.1\" \"${installed}/README.md\"
                  COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES ${installed}/tovra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documentation folder: the README, the copyright file (which holds the
# licences, so LICENSE itself is not installed), and the example script
# where Debian puts examples.
set(copyright ${PROJECT_BINARY_DIR}/copyright)
tovra_write_copyright(${copyright})
install(FILES ${installed}/README.md.gz ${copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# README.Debian, with a section for each way this build departs from
# Debian's usual ones.
set(readme_sections "")
if(TOVRA_TREE_SITTER_BUNDLED)
  list(APPEND readme_sections tree-sitter)
endif()
if(TOVRA_STATIC_DEPS)
  list(APPEND readme_sections static)
endif()
if(readme_sections)
  file(READ doc/README.Debian.in readme)
  foreach(section IN LISTS readme_sections)
    file(READ doc/README.Debian.${section}.in text)
    string(APPEND readme "\n${text}")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/README.Debian CONTENT "${readme}" @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES doc/examples/tovra.lua DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME tovra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tovra developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "modal text editor for the terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Maintainer field and the changelog are settled when cpack runs, from
# the builder's environment (cmake/DebianPackage.cmake), so that neither the
# configure nor the tests need a maintainer.
set(CPACK_TOVRA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links, as dpkg-shlibdeps finds them. No
# Built-Using for the archives linked in: see cmake/Dependencies.cmake.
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
