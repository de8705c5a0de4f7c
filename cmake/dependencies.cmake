# Header-only dependencies come from Debian's packages. A cross build must not see
# the host's /usr/include, so the few headers it needs are linked into a private folder.
add_library(kalvix_deps INTERFACE)
set(KALVIX_DEP_INCLUDE ${CMAKE_BINARY_DIR}/dep-include)
file(MAKE_DIRECTORY ${KALVIX_DEP_INCLUDE})
foreach(dep nlohmann stb)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "/usr/include/${dep} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK /usr/include/${dep} ${KALVIX_DEP_INCLUDE}/${dep} SYMBOLIC)
endforeach()
target_include_directories(kalvix_deps SYSTEM INTERFACE ${KALVIX_DEP_INCLUDE})

add_library(kalvix_gtest INTERFACE)
if(NOT KALVIX_TESTS)
  # The viewer alone needs no test library.
elseif(CMAKE_CROSSCOMPILING)
  # GoogleTest from its Debian source package, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  target_link_libraries(kalvix_gtest INTERFACE gtest_main gmock)
else()
  find_package(GTest REQUIRED)
  target_link_libraries(kalvix_gtest INTERFACE GTest::gtest_main GTest::gmock)
endif()
