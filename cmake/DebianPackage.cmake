# Read by cpack before it builds the package (CPACK_PROJECT_CONFIG_FILE):
# the time of its files and the Maintainer field.
#
# The files carry SOURCE_DATE_EPOCH as their time: the builder's, else the
# last commit's (cmake/SourceDate.cmake).
#
# The Maintainer field is found as Debian's own tools find it. The name is
# DEBFULLNAME's, else git's user.name; the address DEBEMAIL's, else git's
# user.email (of the source tree, which sees the user's own settings).
# Without a name and an address the package is not built: an address made up
# here would be a false one.
#
# Also run as a script, to print the maintainer it finds:
#   cmake -DCPACK_TOVRA_SOURCE_DIR=DIR -P cmake/DebianPackage.cmake

function(tovra_git_config out key)
  execute_process(COMMAND git -C ${CPACK_TOVRA_SOURCE_DIR} config --get ${key}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Sets OUT to "Name <address>", or stops cpack saying how to give them.
function(tovra_debian_maintainer out)
  set(name "$ENV{DEBFULLNAME}")
  set(address "$ENV{DEBEMAIL}")
  # DEBEMAIL may hold both, as "Name <address>".
  if(address MATCHES "^(.*[^ ]) *<([^>]+)>$")
    if(name STREQUAL "")
      set(name "${CMAKE_MATCH_1}")
    endif()
    set(address "${CMAKE_MATCH_2}")
  endif()
  if(name STREQUAL "")
    tovra_git_config(name user.name)
  endif()
  if(address STREQUAL "")
    tovra_git_config(address user.email)
  endif()
  if(name STREQUAL "" OR address STREQUAL "")
    message(FATAL_ERROR
      "tovra: the Debian package needs a maintainer's name and mail address, and found "
      "name '${name}', address '${address}'. Set DEBFULLNAME and DEBEMAIL:\n"
      "  DEBFULLNAME='Your Name' DEBEMAIL=you@your.domain make deb\n"
      "or git's user.name and user.email:\n"
      "  git config --global user.name 'Your Name'\n"
      "  git config --global user.email you@your.domain")
  endif()
  set(${out} "${name} <${address}>" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
tovra_source_date_epoch(${CPACK_TOVRA_SOURCE_DIR})
tovra_debian_maintainer(CPACK_DEBIAN_PACKAGE_MAINTAINER)
if(NOT CPACK_GENERATOR)  # run as a script
  message("${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
endif()
