# Sets SOURCE_DATE_EPOCH in this process's environment to the last commit's
# time of the git tree SOURCE_DIR, unless the builder has set it: the time
# that the build's outputs carry instead of the time they were made, so that
# one commit always gives the same bytes (string(TIMESTAMP) and cpack read
# it). Outside a git tree it stays unset.
function(tovra_source_date_epoch source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
  endif()
  execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endfunction()
