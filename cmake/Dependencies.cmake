# The libraries the program links, as the targets tovra::fmt,
# tovra::utf8proc, tovra::x11 (the X protocol, through xcb), tovra::lua and tovra::xxhash:
# the shared libraries, or with TOVRA_STATIC_DEPS the static archives Debian
# ships (fmt header-only, as Debian ships no archive of it), with libstdc++
# and libgcc linked in too.
# Each shared library is loaded at every start, so linking them in takes
# most of the dynamic loader's work off the start-up; only the C library
# and libm stay shared, and libm is loaded when a script first calls it.
# `make run` and `make bench` build this way, and so do `make install` and
# the Debian package: linked to the shared libraries,
# the installed program took 3x a static hello's time to its first frame,
# most of it the loader's (see the note of the change). Debian's policy
# allows a program to link static archives; Built-Using is needed only for
# a licence that asks for the source of the program, and none of these does
# (MIT-style licences, and GCC's runtime library exception for libstdc++
# and libgcc). fmt is used header-only as its authors intend it to be
# usable. Each archive linked in is TOVRA_ARCHIVE_<name>, for the copyright
# file (cmake/Copyright.cmake).

option(TOVRA_STATIC_DEPS "Link the dependencies Debian ships as static archives into the program" OFF)


add_library(tovra_fmt INTERFACE)
add_library(tovra_utf8proc INTERFACE)
add_library(tovra_x11 INTERFACE)
add_library(tovra_lua INTERFACE)
add_library(tovra::fmt ALIAS tovra_fmt)
add_library(tovra::utf8proc ALIAS tovra_utf8proc)
add_library(tovra::x11 ALIAS tovra_x11)
add_library(tovra::lua ALIAS tovra_lua)
# xxHash is used header-only (XXH_INLINE_ALL in the one file that includes
# it), so it links the same way in every build.
add_library(tovra_xxhash INTERFACE)
target_include_directories(tovra_xxhash INTERFACE ${XXHASH_INCLUDE_DIRS})
add_library(tovra::xxhash ALIAS tovra_xxhash)

function(tovra_static_archives out)
  set(paths "")
  foreach(name ${ARGN})
    find_library(archive_${name} NAMES lib${name}.a NO_CACHE)
    if(NOT archive_${name})
      message(FATAL_ERROR "TOVRA_STATIC_DEPS: no static archive lib${name}.a")
    endif()
    list(APPEND paths ${archive_${name}})
    set(TOVRA_ARCHIVE_${name} ${archive_${name}} PARENT_SCOPE)
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

if(TOVRA_STATIC_DEPS)
  target_link_libraries(tovra_fmt INTERFACE fmt::fmt-header-only)
  tovra_static_archives(utf8proc utf8proc)
  target_link_libraries(tovra_utf8proc INTERFACE ${utf8proc})
  target_include_directories(tovra_utf8proc INTERFACE ${UTF8PROC_INCLUDE_DIRS})
  target_compile_definitions(tovra_utf8proc INTERFACE UTF8PROC_STATIC)
  tovra_static_archives(x11 xcb Xau Xdmcp)
  target_link_libraries(tovra_x11 INTERFACE ${x11})
  target_include_directories(tovra_x11 INTERFACE ${XCB_INCLUDE_DIRS})
  tovra_static_archives(lua lua5.1)
  # Lua's math functions come from src/linking, which loads libm at their
  # first call: ahead of libm on the link line, it takes Lua's references,
  # and --as-needed then leaves libm out of the program's start.
  target_link_libraries(tovra_lua INTERFACE ${lua} tovra_libm_on_demand m ${CMAKE_DL_LIBS})
  target_include_directories(tovra_lua INTERFACE ${LUA_INCLUDE_DIRS})
  # Lua C modules a script loads find the interpreter's functions in the
  # program itself, as they would find them in the shared liblua.
  target_link_options(tovra_lua INTERFACE -Wl,--export-dynamic-symbol=lua*)
  add_link_options(-static-libstdc++ -static-libgcc)
  foreach(name stdc++ gcc gcc_eh)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE TOVRA_ARCHIVE_${name} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # A position-dependent program has no relative relocations for the loader
  # to apply at each start (about 0.1 ms of the start-up here). The price is
  # a program image at a fixed address; the hardened build (the installed
  # one) stays PIE, which Debian's archives allow as they are built PIE.
  if(NOT TOVRA_HARDENING)
    add_link_options(-no-pie)
  endif()
else()
  target_link_libraries(tovra_fmt INTERFACE fmt::fmt)
  target_link_libraries(tovra_utf8proc INTERFACE PkgConfig::UTF8PROC)
  target_link_libraries(tovra_x11 INTERFACE PkgConfig::XCB)
  target_link_libraries(tovra_lua INTERFACE PkgConfig::LUA)
endif()
