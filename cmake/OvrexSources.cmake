# Every source file of the shared-code library: one folder per subsystem.
file(GLOB_RECURSE OVREX_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
