# Profile-guided optimisation, for the build that make run and make bench
# use. TOVRA_PROFILE=generate builds a program that counts what it runs into
# TOVRA_PROFILE_DIR (bench/profile_train drives it through a session);
# TOVRA_PROFILE=use builds with those counts, laying out and inlining the
# code by what a session runs. Code the session did not run, and code whose
# counts do not match its source, is optimised as without counts.
set(TOVRA_PROFILE "" CACHE STRING "Profile-guided optimisation: generate, use, or empty for none")
set(TOVRA_PROFILE_DIR "${CMAKE_BINARY_DIR}/profile" CACHE PATH "Where the profile's counts are written and read")
if(TOVRA_PROFILE STREQUAL "generate")
  # Paths relative to the build folder, so that the build using the counts
  # finds them from a folder of its own.
  add_compile_options(-fprofile-generate=${TOVRA_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-update=atomic)
  add_link_options(-fprofile-generate=${TOVRA_PROFILE_DIR})
elseif(TOVRA_PROFILE STREQUAL "use")
  add_compile_options(-fprofile-use=${TOVRA_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch)
elseif(NOT TOVRA_PROFILE STREQUAL "")
  message(FATAL_ERROR "TOVRA_PROFILE is generate, use or empty, not '${TOVRA_PROFILE}'")
endif()
