# Profile-guided optimisation, for the build that make run and make bench
# use. TOVRA_PROFILE=generate builds a program that counts what it runs into
# TOVRA_PROFILE_DIR (bench/profile_train drives it through a session);
# TOVRA_PROFILE=use builds with those counts, laying out and inlining the
# code by what a session runs. Code the session did not run, and code whose
# counts do not match its source, is optimised as without counts.
set(TOVRA_PROFILE "" CACHE STRING "Profile-guided optimisation: generate, use, or empty for none")
set(TOVRA_PROFILE_DIR "${CMAKE_BINARY_DIR}/profile" CACHE PATH "Where the profile's counts are written and read")
set(TOVRA_LTO_JOBS auto CACHE STRING "Parallel jobs of the link-time optimisation of TOVRA_PROFILE=use (a number, or auto)")
if(TOVRA_PROFILE STREQUAL "generate")
  # Paths relative to the build folder, so that the build using the counts
  # finds them from a folder of its own.
  add_compile_options(-fprofile-generate=${TOVRA_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-update=atomic)
  add_link_options(-fprofile-generate=${TOVRA_PROFILE_DIR})
elseif(TOVRA_PROFILE STREQUAL "use")
  add_compile_options(-fprofile-use=${TOVRA_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch)
  # Optimised at link time as one program, so that what the counts call hot
  # is weighed against the whole session rather than one file's share of it,
  # and the small functions a key calls across files are inlined. The code
  # that makes up 99.9% of the session's work is hot (the compiler's default
  # is 99%, which leaves out most of a typed key's own path: the session's
  # loops over thousands of cursors and over a file's bytes outweigh it).
  # The C library's functions are called through the global offset table,
  # without a hop through a stub.
  set(hot_share --param=hot-bb-count-ws-permille=999)
  add_compile_options(-flto -fno-fat-lto-objects ${hot_share} -fno-plt)
  add_link_options(-flto=${TOVRA_LTO_JOBS} ${hot_share})
  # The objects hold only the compiler's intermediate form, which gcc-ar
  # indexes for the linker. The program does not depend on TOVRA_LTO_JOBS,
  # only the link's speed does; the links run one at a time.
  set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
  set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS link_time_optimisation=1)
  set(CMAKE_JOB_POOL_LINK link_time_optimisation)
elseif(NOT TOVRA_PROFILE STREQUAL "")
  message(FATAL_ERROR "TOVRA_PROFILE is generate, use or empty, not '${TOVRA_PROFILE}'")
endif()
