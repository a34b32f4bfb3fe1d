# cmake -DFOLDER=<folder> -DFORBIDDEN=<prefix,...> -P includes_nothing_of.cmake
# Fails, naming the file and the header, when a source under FOLDER includes
# a header whose path starts with one of the FORBIDDEN prefixes (such as
# "platform/file/"): the rules between the folders of one library, which
# its include root cannot enforce.
string(REPLACE "," ";" FORBIDDEN "${FORBIDDEN}")
file(GLOB_RECURSE sources ${FOLDER}/*.cpp ${FOLDER}/*.hpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${FOLDER}")
endif()
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    foreach(prefix IN LISTS FORBIDDEN)
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${FOLDER} OUTPUT_VARIABLE name)
        string(APPEND found "\n  ${name} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that cross the layers:${found}")
endif()
