# The build that `make install` and `make deb` ship (TOVRA_HARDENING): the
# flags Debian's dpkg-buildflags gives its packages on bookworm with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, and nothing in the program that
# depends on where or with which compiler build it was built, so that two
# builds of one commit give the same bytes.

option(TOVRA_HARDENING "Build with Debian's hardening flags, without build paths or compiler notes" OFF)

if(TOVRA_HARDENING)
  # Checked bounds for the C library's string and memory functions, canaries
  # on stacks that hold arrays, a format string that is not a literal refused.
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  # Full RELRO: every relocation resolved at start, then the tables made read-only.
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # A position-independent executable, loaded at a random address.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Paths in the object files relative to the source (the build folder's
  # after it, as GCC takes the last map that matches).
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

# Drops the compiler's version notes (.comment) from TARGET once it is
# linked: the C library's start files carry them too, so -fno-ident is not
# enough.
function(tovra_drop_compiler_notes target)
  if(TOVRA_HARDENING)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()
