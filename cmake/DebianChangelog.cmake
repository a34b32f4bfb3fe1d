# The Debian changelog of the package, written from CHANGELOG.md: each
# "## VERSION (YYYY-MM-DD)" heading an entry, each "- " item (with the lines
# indented under it) a change, each entry signed by the package's maintainer
# (cmake/DebianPackage.cmake) on its date.
#
# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): adds
# usr/share/doc/tovra/changelog.gz, the name Debian gives the changelog of a
# native package, and stops when the newest entry is not the version being
# packaged. Also run as a script, to write the text to OUT:
#   cmake -DCHANGELOG=CHANGELOG.md -DMAINTAINER='Name <address>' -DOUT=FILE -P cmake/DebianChangelog.cmake

function(tovra_debian_changelog out_text out_newest source maintainer)
  file(STRINGS ${source} lines ENCODING UTF-8)
  set(text "")
  set(newest "")
  set(signature "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
      set(version ${CMAKE_MATCH_1})
      if(newest STREQUAL "")
        set(newest ${version})
      endif()
      execute_process(COMMAND date -u -R -d ${CMAKE_MATCH_2} OUTPUT_VARIABLE date
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND text "${signature}${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
      set(signature "\n -- ${maintainer}  ${date}\n\n")
    elseif(newest STREQUAL "")
      # The file's own introduction, before the first entry.
    elseif(line MATCHES "^- (.*)")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  +(.*)")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${source}: a line neither a heading, an item nor under one: '${line}'")
    endif()
  endforeach()
  if(newest STREQUAL "")
    message(FATAL_ERROR "${source}: no entry \"## VERSION (YYYY-MM-DD)\"")
  endif()
  string(APPEND text "${signature}")
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  set(${out_text} "${text}" PARENT_SCOPE)
  set(${out_newest} "${newest}" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR)
  tovra_debian_changelog(text newest ${CPACK_TOVRA_SOURCE_DIR}/CHANGELOG.md "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest entry is ${newest}, the package ${CPACK_PACKAGE_VERSION}: "
                        "add an entry for ${CPACK_PACKAGE_VERSION}")
  endif()
  set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME})
  file(WRITE ${doc}/changelog "${text}")
  execute_process(COMMAND gzip -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
else()
  set(CPACK_PACKAGE_NAME tovra)
  tovra_debian_changelog(text newest ${CHANGELOG} "${MAINTAINER}")
  file(WRITE ${OUT} "${text}")
endif()
