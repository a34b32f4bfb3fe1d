# The copyright file of the documentation folder, in Debian's
# machine-readable format: tovra itself, xxHash's header (compiled in
# whole for the journal's checksums) and, when it is built in, the
# tree-sitter runtime with the Unicode headers it carries. The licence texts
# are read from the files they come in, so they are always the ones built.

# TEXT as the body of a License field: every line indented by one space, an
# empty line written as " .".
function(tovra_dep5_license_body out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n" "\n " text " ${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")  # two empty lines in a row
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The licence of FILE up to its first line of dashes (where the Unicode
# licence goes on to list other software): OUT_HOLDERS gets its copyright
# lines, without "Copyright", "(c)" or "©", joined for a Copyright field;
# OUT_TERMS the text after them.
function(tovra_dep5_read_license out_holders out_terms file)
  file(READ ${file} text)
  string(REGEX REPLACE "\n-----.*" "" text "${text}")
  string(REGEX MATCHALL "(^|\n)Copyright [^\n]*" lines "${text}")
  set(holders "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n?Copyright +(\\([cC]\\) +|© +)?" "" line "${line}")
    string(REGEX REPLACE " *All rights reserved[.]?$" "" line "${line}")
    list(APPEND holders "${line}")
  endforeach()
  list(JOIN holders "\n " holders)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n" "" text "${text}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${text}" PARENT_SCOPE)
endfunction()

# The licence in the first comment of the C header FILE, as
# tovra_dep5_read_license reads a licence file: the comment's " * " taken
# off every line, and what follows the licence ("You can contact ...") left
# out.
function(tovra_dep5_read_header_license out_holders out_terms file)
  file(READ ${file} text)
  string(FIND "${text}" "*/" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  string(REGEX REPLACE "^/\\*[^\n]*\n" "" text "${text}")
  string(REGEX REPLACE "(^|\n) \\*( |$)" "\\1" text "${text}")
  string(REGEX REPLACE "(^|\n) \\*(\n)" "\\1\\2" text "${text}")
  string(REGEX REPLACE "\nYou can contact.*" "" text "${text}")
  set(license ${PROJECT_BINARY_DIR}/${CMAKE_FILES_DIRECTORY}/header-license.txt)
  file(WRITE ${license} "${text}")
  tovra_dep5_read_license(holders terms ${license})
  # The licence's name and address stand in the License field.
  string(REGEX REPLACE "^\n*[^\n]*License \\([^\n]*\\)\n+" "" terms "${terms}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${terms}" PARENT_SCOPE)
endfunction()

function(tovra_write_copyright path)
  tovra_dep5_read_license(holders terms ${PROJECT_SOURCE_DIR}/LICENSE)
  tovra_dep5_license_body(mit "${terms}")
  string(CONCAT text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
           "Upstream-Name: ${PROJECT_NAME}\n"
           "\n"
           "Files: *\n"
           "Copyright: ${holders}\n"
           "License: ${TOVRA_LICENSE}\n")
  find_file(TOVRA_XXHASH_HEADER xxhash.h HINTS ${XXHASH_INCLUDE_DIRS} REQUIRED)
  tovra_dep5_read_header_license(xxhash_holders xxhash_terms ${TOVRA_XXHASH_HEADER})
  tovra_dep5_license_body(bsd2 "${xxhash_terms}")
  string(APPEND text
       "\n"
       "Files: xxhash.h\n"
       "Copyright: ${xxhash_holders}\n"
       "License: BSD-2-Clause\n"
       "Comment: xxHash ${XXHASH_VERSION}, from Debian's libxxhash-dev (${TOVRA_XXHASH_HEADER}):\n"
       " the header is compiled whole into usr/bin/tovra for the journal's checksums.\n")
  if(TOVRA_TREE_SITTER_BUNDLED)
    set(runtime ${TOVRA_TREE_SITTER_DIR}/vendor/tree-sitter/lib)
    tovra_dep5_read_license(ts_holders ts_terms ${TOVRA_TREE_SITTER_LICENSE})
    tovra_dep5_read_license(unicode_holders unicode_terms ${runtime}/src/unicode/LICENSE)
    tovra_dep5_license_body(unicode "${unicode_terms}")
    string(APPEND text
         "\n"
         "Files: tree-sitter/*\n"
         "Copyright: ${ts_holders}\n"
         "License: MIT\n"
         "Comment: The tree-sitter runtime ${TOVRA_TREE_SITTER_VERSION}, from the npm package\n"
         " tree-sitter (unpacked into the build folder as tree-sitter/), is compiled\n"
         " into usr/bin/tovra; see README.Debian.\n"
         "\n"
         "Files: tree-sitter/package/vendor/tree-sitter/lib/src/unicode/*\n"
         "Copyright: ${unicode_holders}\n"
         "License: Unicode-DFS-2016\n"
         "Comment: The UTF-8 and UTF-16 macros of ICU that the tree-sitter runtime\n"
         " carries.\n"
         "\n"
         "Files: tree-sitter/package/vendor/tree-sitter/lib/src/portable/endian.h\n"
         "Copyright: none claimed, its author placed it in the public domain\n"
         "License: public-domain\n"
         " Public domain, as the file says.\n")
  endif()
  string(APPEND text "\nLicense: MIT\n${mit}\n")
  string(APPEND text "\nLicense: BSD-2-Clause\n${bsd2}\n")
  if(TOVRA_TREE_SITTER_BUNDLED)
    string(APPEND text "\nLicense: Unicode-DFS-2016\n${unicode}\n")
  endif()
  file(WRITE ${path} "${text}")
endfunction()
