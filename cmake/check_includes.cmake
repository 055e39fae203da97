# Fails when a file includes a folder of ours it must not: the shell never
# reaches into the host or the core, the core never into the host or the
# shell, and the base depends on nothing of ours but itself.
#   cmake -DSOURCE_DIR=<repository> -P cmake/check_includes.cmake
function(check folder forbidden allowed)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${forbidden}")
    if(allowed)
      list(FILTER lines EXCLUDE REGEX "#[ \t]*include[ \t]*\"${allowed}")
    endif()
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS lines)
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()

set(found "")
check(src/shell "(core|host)/" "")
check(src/core "(host|shell)/" "")
check(src/base "" "base/")
if(found)
  message(FATAL_ERROR "Includes that cross a seam the wrong way:\n${found}")
endif()
message(STATUS "includes: every seam points one way")
