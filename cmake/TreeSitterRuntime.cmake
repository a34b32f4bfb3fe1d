# The tree-sitter runtime, as the target tovra::tree_sitter.
#
# Grammars published today are built for language ABI 15, which only the
# 0.25 runtime reads. Its C source comes in the pinned npm package
# tree-sitter, fetched into the package cache by scripts/fetch-npm-package
# (and checked against its pinned integrity hash); it is built here as a
# static library and linked into the program. When the tarball can be had
# neither from the cache nor from the registry, or TOVRA_SYSTEM_TREE_SITTER
# is set, the system's libtree-sitter is used instead (Debian bookworm:
# 0.20.7, ABI 13 to 14 only).

set(TOVRA_TREE_SITTER_BUNDLED OFF)
if(NOT TOVRA_SYSTEM_TREE_SITTER)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-npm-package tree-sitter
    OUTPUT_VARIABLE tarball
    ERROR_VARIABLE fetch_messages
    RESULT_VARIABLE fetch_status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(fetch_status EQUAL 0)
    set(TOVRA_TREE_SITTER_BUNDLED ON)
  else()
    message(NOTICE "tovra: the tree-sitter 0.25 runtime could not be fetched, so the system's "
                   "libtree-sitter is used; it refuses grammars of language ABI 15.\n${fetch_messages}")
  endif()
endif()

if(TOVRA_TREE_SITTER_BUNDLED)
  # Unpacked again only when the tarball changes, so the library is not rebuilt at every configure.
  set(unpacked ${CMAKE_BINARY_DIR}/tree-sitter)
  get_filename_component(tarball_name ${tarball} NAME)
  string(REGEX REPLACE "^tree-sitter-(.*)[.]tgz$" "\\1" TOVRA_TREE_SITTER_VERSION ${tarball_name})
  set(stamp ${unpacked}/unpacked-from)
  if(EXISTS ${stamp})
    file(READ ${stamp} unpacked_from)
  endif()
  if(NOT unpacked_from STREQUAL tarball_name)
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${unpacked}
         PATTERNS package/LICENSE package/package.json package/vendor/tree-sitter/lib)
    file(WRITE ${stamp} ${tarball_name})
  endif()
  set(lib ${unpacked}/package/vendor/tree-sitter/lib)
  set(TOVRA_TREE_SITTER_DIR ${unpacked}/package)
  set(TOVRA_TREE_SITTER_LICENSE ${TOVRA_TREE_SITTER_DIR}/LICENSE)

  add_library(tovra_tree_sitter STATIC ${lib}/src/lib.c)
  target_include_directories(tovra_tree_sitter SYSTEM PUBLIC ${lib}/include)
  target_include_directories(tovra_tree_sitter PRIVATE ${lib}/src)
  target_compile_definitions(tovra_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
  # Another project's code: built as its authors build it, without our warnings.
  target_compile_options(tovra_tree_sitter PRIVATE -w)
  set_target_properties(tovra_tree_sitter PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  add_library(tovra::tree_sitter ALIAS tovra_tree_sitter)
  message(STATUS "tovra: tree-sitter runtime built from ${tarball_name}")
else()
  pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
  add_library(tovra::tree_sitter ALIAS PkgConfig::TREESITTER)
  message(STATUS "tovra: system tree-sitter runtime ${TREESITTER_VERSION}")
endif()
