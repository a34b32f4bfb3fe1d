# The copyright file of the documentation folder, in Debian's
# machine-readable format: tovra itself, xxHash's header (compiled in
# whole for the journal's checksums), when it is built in, the tree-sitter
# runtime with the Unicode headers it carries, and with TOVRA_STATIC_DEPS
# the libraries linked in from Debian's packages. The licence texts are read
# from the files they come in (for those libraries, the copyright file of
# the Debian package that ships them), so they are always the ones built.

# TEXT as the body of a License field: every line indented by one space, an
# empty line written as " .".
function(tovra_dep5_license_body out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")  # no line of blanks inside a field
  string(REGEX REPLACE "\n" "\n " text " ${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")  # two empty lines in a row
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The licence in TEXT up to its first line of dashes (where the Unicode
# licence goes on to list other software): OUT_HOLDERS gets its copyright
# lines, without "Copyright", "(c)" or "©", joined for a Copyright field;
# OUT_TERMS the text after them.
function(tovra_dep5_split_license out_holders out_terms text)
  string(REGEX REPLACE "\n-----.*" "" text "${text}")
  string(REGEX MATCHALL "(^|\n)Copyright [^\n]*" lines "${text}")
  set(holders "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n?Copyright +(\\([cC]\\) +|© +)?" "" line "${line}")
    string(REGEX REPLACE " *All [rR]ights [rR]eserved[.]?$" "" line "${line}")
    list(APPEND holders "${line}")
  endforeach()
  list(JOIN holders "\n " holders)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n" "" text "${text}")
  string(REGEX REPLACE "^All [rR]ights [rR]eserved[.]?\n" "" text "${text}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${text}" PARENT_SCOPE)
endfunction()

# The licence of FILE, as tovra_dep5_split_license reads it.
function(tovra_dep5_read_license out_holders out_terms file)
  file(READ ${file} text)
  tovra_dep5_split_license(holders terms "${text}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${terms}" PARENT_SCOPE)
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
  tovra_dep5_split_license(holders terms "${text}")
  # The licence's name and address stand in the License field.
  string(REGEX REPLACE "^\n*[^\n]*License \\([^\n]*\\)\n+" "" terms "${terms}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${terms}" PARENT_SCOPE)
endfunction()

# OUT: TEXT from the start of FROM to the start of the first TO after it.
function(tovra_text_between out text from to)
  string(FIND "${text}" "${from}" start)
  set(end -1)
  if(start GREATER_EQUAL 0)
    string(SUBSTRING "${text}" ${start} -1 text)
    string(LENGTH "${from}" length)
    string(SUBSTRING "${text}" ${length} -1 rest)
    string(FIND "${rest}" "${to}" end)
  endif()
  if(end LESS 0)
    message(FATAL_ERROR "tovra: no '${from}' ... '${to}' in the text the copyright file is read from")
  endif()
  math(EXPR end "${length} + ${end}")
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The Debian package that ships PATHS (as dpkg knows them: as given, else
# with their links resolved), all from one: OUT_COPYRIGHT its copyright file,
# OUT_FROM "Debian's PACKAGE VERSION (PATHS)".
function(tovra_debian_package_of out_copyright out_from)
  set(copyright "")
  set(first "")
  set(from "")
  foreach(path ${ARGN})
    file(REAL_PATH ${path} real)
    foreach(candidate ${path} ${real})
      execute_process(COMMAND dpkg-query -S ${candidate} OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0)
        break()
      endif()
    endforeach()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "tovra: no Debian package ships ${path}, so the copyright file cannot give its licence")
    endif()
    string(REGEX REPLACE ": .*" "" package "${owner}")  # "name:arch: path"
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE ":.*" "" package "${package}")
    if(NOT copyright)
      set(first "Debian's ${package} ${version}")
      set(copyright /usr/share/doc/${package}/copyright)
      if(NOT EXISTS ${copyright})
        message(FATAL_ERROR "tovra: ${package} has no ${copyright} to read the licence of ${path} from")
      endif()
    elseif(NOT first STREQUAL "Debian's ${package} ${version}")
      message(FATAL_ERROR "tovra: ${ARGN} are not all from ${first}")
    endif()
    list(APPEND from ${path})
  endforeach()
  list(JOIN from ",\n " from)
  set(${out_copyright} ${copyright} PARENT_SCOPE)
  set(${out_from} "${first} (${from})" PARENT_SCOPE)
endfunction()

# The licence in a Debian copyright FILE that is not machine-readable, as
# tovra_dep5_split_license reads it: from the first copyright line with a
# year (before it, who packaged the library and from where), without the
# "Author:" line that libXdmcp's ends with.
function(tovra_dep5_read_debian_text out_holders out_terms file)
  file(READ ${file} text)
  string(REGEX MATCH "\nCopyright (\\([cC]\\) )?[0-9]" first "${text}")
  if(NOT first)
    message(FATAL_ERROR "tovra: no copyright line with a year in ${file}")
  endif()
  string(FIND "${text}" "${first}" start)
  string(SUBSTRING "${text}" ${start} -1 text)
  string(REGEX REPLACE "\n+Author:[^\n]*\n*$" "\n" text "${text}")
  tovra_dep5_split_license(holders terms "${text}")
  string(REGEX REPLACE "  +" " " holders "${holders}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${terms}" PARENT_SCOPE)
endfunction()

# The licence of GCC's runtime libraries in GCC's Debian copyright FILE: GCC's
# copyright, its notice (GPL-3+, and which libraries have the exception) and
# the GCC Runtime Library Exception's text.
function(tovra_dep5_read_debian_gcc out_holders out_terms file)
  file(READ ${file} text)
  tovra_text_between(holders "${text}" "GCC is Copyright (C) " "\n\nGCC is free software")
  string(REPLACE "GCC is Copyright (C) " "" holders "${holders}")
  string(REPLACE "\n" "\n " holders "${holders}")
  tovra_text_between(notice "${text}" "GCC is free software" "\n\nThe libbacktrace library")
  tovra_text_between(exception "${text}" "GCC RUNTIME LIBRARY EXCEPTION" "\nlibquadmath/")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_terms} "${notice}\n\n${exception}" PARENT_SCOPE)
endfunction()

# From a machine-readable Debian copyright FILE, the Files paragraph of
# PATTERN: OUT_HOLDERS its Copyright field, OUT_LICENSE its licence's name and
# OUT_BODY that licence's text, from its stand-alone License paragraph.
function(tovra_dep5_read_debian_paragraph out_holders out_license out_body file pattern)
  file(READ ${file} text)
  tovra_text_between(paragraph "${text}\n\n" "\nFiles: ${pattern}\n" "\n\n")
  string(REGEX MATCH "\nCopyright:[^\n]*(\n[ \t][^\n]*)*" holders "${paragraph}")
  string(REGEX REPLACE "^\nCopyright:[ \t]*" "" holders "${holders}")
  string(REGEX REPLACE "\n[ \t]+" "\n " holders "${holders}")
  string(REGEX REPLACE "([^\n ])  +" "\\1 " holders "${holders}")
  string(REGEX MATCH "\nLicense:[^\n]*" license "${paragraph}")
  string(REGEX REPLACE "^\nLicense:[ \t]*" "" license "${license}")
  tovra_text_between(body "${text}\n\n" "\n\nLicense: ${license}\n " "\n\n")
  string(REPLACE "\n\nLicense: ${license}\n" "" body "${body}")
  set(${out_holders} "${holders}" PARENT_SCOPE)
  set(${out_license} "${license}" PARENT_SCOPE)
  set(${out_body} "${body}" PARENT_SCOPE)
endfunction()

# Appends to the variable OUT a Files paragraph with the licence's text in
# its License field (so that two libraries' texts of one name stand apart).
function(tovra_dep5_linked_stanza out files holders license body comment)
  string(APPEND ${out} "\nFiles: ${files}\nCopyright: ${holders}\nLicense: ${license}\n${body}\n"
         "Comment: ${comment}\n")
  set(${out} "${${out}}" PARENT_SCOPE)
endfunction()

# Appends to OUT the stanza of the archives lib<NAME>.a (TOVRA_ARCHIVE_<NAME>,
# cmake/Dependencies.cmake) linked into the program: their licence is read
# from their Debian package's copyright file by tovra_dep5_read_debian_<READER>.
function(tovra_dep5_linked_archives out title license reader)
  set(files "")
  set(paths "")
  foreach(name ${ARGN})
    list(APPEND files lib${name}.a)
    list(APPEND paths ${TOVRA_ARCHIVE_${name}})
  endforeach()
  tovra_debian_package_of(copyright from ${paths})
  cmake_language(CALL tovra_dep5_read_debian_${reader} holders terms ${copyright})
  tovra_dep5_license_body(body "${terms}")
  list(JOIN files " " files)
  tovra_dep5_linked_stanza(${out} "${files}" "${holders}" "${license}" "${body}"
                           "${title}: linked into usr/bin/tovra from\n ${from}.")
  set(${out} "${${out}}" PARENT_SCOPE)
endfunction()

# With TOVRA_STATIC_DEPS, the stanzas of the libraries linked into the
# program from Debian's packages (cmake/Dependencies.cmake), each with the
# licence its Debian copyright file gives.
function(tovra_dep5_linked_libraries out)
  set(stanzas "")
  if(TOVRA_STATIC_DEPS)
    get_target_property(fmt_dirs fmt::fmt-header-only INTERFACE_INCLUDE_DIRECTORIES)
    find_file(TOVRA_FMT_HEADER fmt/core.h HINTS ${fmt_dirs} REQUIRED NO_DEFAULT_PATH)
    get_filename_component(fmt_headers ${TOVRA_FMT_HEADER} DIRECTORY)
    tovra_debian_package_of(copyright from ${fmt_headers})
    tovra_dep5_read_debian_paragraph(holders license body ${copyright} "*")
    tovra_dep5_linked_stanza(stanzas "fmt/*" "${holders}" "${license}" "${body}"
                             "{fmt}: used header-only, compiled into usr/bin/tovra from the headers of\n ${from}.")

    tovra_dep5_linked_archives(stanzas "libxcb, the X protocol's C binding" X11 text xcb)
    tovra_dep5_linked_archives(stanzas "libXau, which libxcb uses for X authorisation" MIT-open-group text Xau)
    tovra_dep5_linked_archives(stanzas "libXdmcp, which libxcb uses for XDM authorisation" MIT-open-group text Xdmcp)

    # utf8proc's Unicode tables (utf8proc_data.c) are under the Unicode licence.
    tovra_debian_package_of(copyright from ${TOVRA_ARCHIVE_utf8proc})
    tovra_dep5_read_debian_paragraph(holders license body ${copyright} "*")
    tovra_dep5_read_debian_paragraph(data_holders data_license data_body ${copyright} "utf8proc_data.c")
    tovra_dep5_linked_stanza(stanzas libutf8proc.a "${holders}\n ${data_holders}" "${license} and ${data_license}"
                             "${body}\n .\n${data_body}"
                             "utf8proc: linked into usr/bin/tovra from\n ${from}.\n Its tables, utf8proc_data.c, are under the ${data_license} licence, the rest under ${license}.")

    tovra_dep5_linked_archives(stanzas "Lua 5.1, the interpreter of the configuration scripts" MIT text lua5.1)
    tovra_dep5_linked_archives(stanzas "libstdc++, GCC's C++ library" "GPL-3+ with GCC-Runtime-3.1 exception"
                               gcc stdc++)
    tovra_dep5_linked_archives(stanzas "libgcc and libgcc_eh, GCC's low-level runtime and unwinder"
                               "GPL-3+ with GCC-Runtime-3.1 exception" gcc gcc gcc_eh)
  endif()
  set(${out} "${stanzas}" PARENT_SCOPE)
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
  tovra_dep5_linked_libraries(linked)
  string(APPEND text "${linked}")
  string(APPEND text "\nLicense: MIT\n${mit}\n")
  string(APPEND text "\nLicense: BSD-2-Clause\n${bsd2}\n")
  if(TOVRA_TREE_SITTER_BUNDLED)
    string(APPEND text "\nLicense: Unicode-DFS-2016\n${unicode}\n")
  endif()
  file(WRITE ${path} "${text}")
endfunction()
