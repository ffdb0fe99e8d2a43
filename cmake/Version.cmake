# The version line of both programs, from the project version, the git
# description of the source tree at configure time and the build type.
find_package(Git QUIET)
set(WEBLOOM_GIT_DESCRIBE "")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE WEBLOOM_GIT_DESCRIBE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE describe_rc)
  if(NOT describe_rc EQUAL 0)
    set(WEBLOOM_GIT_DESCRIBE "")
  endif()
  # A commit or checkout configures again, so the description follows it.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE head_log
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(head_log AND NOT IS_ABSOLUTE "${head_log}")
    set(head_log "${PROJECT_SOURCE_DIR}/${head_log}")
  endif()
  if(head_log AND EXISTS "${head_log}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
  endif()
endif()

set(WEBLOOM_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
if(NOT WEBLOOM_BUILD_TYPE)
  set(WEBLOOM_BUILD_TYPE "NoBuildType")
endif()
set(WEBLOOM_VERSION_LINE "webloom ${PROJECT_VERSION}")
if(WEBLOOM_GIT_DESCRIBE)
  string(APPEND WEBLOOM_VERSION_LINE " (${WEBLOOM_GIT_DESCRIBE})")
endif()
string(APPEND WEBLOOM_VERSION_LINE " ${WEBLOOM_BUILD_TYPE}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/webloom_version.h.in
               ${PROJECT_BINARY_DIR}/generated/webloom_version.h @ONLY)
