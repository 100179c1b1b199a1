# Helpers every module uses, so warnings, tests and environments are uniform.

# Warnings for project code; errors in CI (VIEWER_WERROR=ON).
function(viewer_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                         -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(VIEWER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The PDFium that scripts/setup installs; tests that need it read VELYN_PDFIUM_LIB.
set(VIEWER_PDFIUM_LIB "$ENV{HOME}/.local/lib/pdfium/libpdfium.so" CACHE FILEPATH
    "PDFium library handed to tests through VELYN_PDFIUM_LIB")

# The tests labelled tsan: the threaded code (worker, its clients, pickers,
# rooms), built alone for ThreadSanitizer (VIEWER_SANITIZE=thread).
add_custom_target(tsan-tests)

# viewer_test(NAME name SOURCES ... LIBS ... [LABELS label] [TIMEOUT seconds] [FIXTURE name])
# One GoogleTest binary; its cases are discovered when ctest runs them. With a
# FIXTURE, every case needs that ctest fixture and holds the lock of its name.
function(viewer_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;FIXTURE" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  viewer_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  include(GoogleTest)
  # Property values pass through a list, so each must be one item: an empty
  # one would shift the pairs (labels are added only when given) and a ';'
  # would split one (one environment variable only).
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "VELYN_PDFIUM_LIB=${VIEWER_PDFIUM_LIB}")
  list(LENGTH T_LABELS label_count)
  if(label_count EQUAL 1)
    list(APPEND props LABELS "${T_LABELS}")
  elseif(label_count GREATER 1)
    # Several labels are one list, which the discovery's properties would
    # split; ctest reads this file after the discovery's own and labels the
    # cases it listed (none when the binary is not built).
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${label_file}
      "if(DEFINED ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endif()\n")
  endif()
  if(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURE}" RESOURCE_LOCK "${T_FIXTURE}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(label_count GREATER 1)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan-tests ${T_NAME})
  endif()
endfunction()
