# The program's version and the commit it is built from, as
# ${CMAKE_BINARY_DIR}/generated/BuildInfo.h, for --version and the About box.
# Written at every configure (scripts/build.sh configures before each build),
# and only when it changes, so that nothing recompiles for nothing.
find_package(Git QUIET)
set(VARNICK_COMMIT "unknown")
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=12 --exclude=*
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result
    ERROR_QUIET)
  if(result EQUAL 0 AND commit)
    set(VARNICK_COMMIT ${commit})
  endif()
endif()
set(VARNICK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in ${VARNICK_GENERATED_DIR}/BuildInfo.h @ONLY)

add_library(varnick_buildinfo INTERFACE)
target_include_directories(varnick_buildinfo INTERFACE ${VARNICK_GENERATED_DIR})
