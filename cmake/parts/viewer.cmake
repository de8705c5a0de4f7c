# The viewer `kalvix`: its platform-neutral state and logic in a library that the unit tests link,
# and the program with the platform's window shell (SDL2 on Linux).
file(GLOB KALVIX_VIEWER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/viewer/*.cpp)
add_library(kalvix_viewer STATIC ${KALVIX_VIEWER_SOURCES})
target_link_libraries(kalvix_viewer PUBLIC kalvix_core)
# The test program is defined after the parts; link the viewer's logic into it then.
cmake_language(DEFER CALL target_link_libraries kalvix_tests PRIVATE kalvix_viewer)

if(KALVIX_APPS AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  file(GLOB KALVIX_VIEWER_SDL_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/viewer/sdl/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/sdl/*.cpp)
  add_executable(kalvix ${KALVIX_VIEWER_SDL_SOURCES})
  target_link_libraries(kalvix PRIVATE kalvix_viewer PkgConfig::SDL2)

  # The end-to-end tests drive the real program in a private X server.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(kalvix_e2e_close_window ${CMAKE_SOURCE_DIR}/tests/e2e/close_window.cpp)
  target_link_libraries(kalvix_e2e_close_window PRIVATE PkgConfig::X11)
  add_test(NAME viewer_e2e
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/viewer_e2e.sh $<TARGET_FILE:kalvix>
                   $<TARGET_FILE:kalvix_e2e_close_window>)
  set_tests_properties(viewer_e2e PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

endif()
