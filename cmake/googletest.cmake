# GoogleTest for the tests. Debian's packaged libraries are built against
# libstdc++, so a libc++ build compiles GoogleTest from Debian's sources
# (package googletest) inside its own tree instead.
if(TARGET GTest::gtest)
  return()
endif()
if(NOT BRENLO_LIBCXX)
  find_package(GTest REQUIRED)
  return()
endif()
set(BRENLO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built in a libc++ build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${BRENLO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own sources are not held to this project's warnings. (Its build names
# the targets GTest::gtest and so on, as the packaged one does.)
foreach(target IN ITEMS gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
