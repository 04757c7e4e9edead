# quillet_test(NAME [PRIVATE_NETWORK] [TIMEOUT s] SOURCES ... LIBS ...): a
# GoogleTest executable under build/tests, registered with CTest test by test
# (each given TIMEOUT seconds, 120 unless said) and labelled with its top
# folder (server, engine, tests, ...). With PRIVATE_NETWORK, listing the
# tests and every test run happen in a network namespace of their own
# (tests/support/in-private-network), for tests that use the system's fixed
# ports or multicast.
include(GoogleTest)
function(quillet_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${folder}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT QUILLET_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(T_PRIVATE_NETWORK)
    # gtest_discover_tests reads the emulator when it is called, so it is set first.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/in-private-network)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label})
endfunction()

# quillet_fuzz_target(NAME SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer
# target over LLVMFuzzerTestOneInput. With QUILLET_FUZZ (clang) it is a real
# fuzzer under build/fuzz; otherwise it is a replayer that CTest runs over the
# corpus kept in the repository, so every saved input stays a regression test.
add_custom_target(quillet_fuzzers)
function(quillet_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(QUILLET_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(quillet_fuzzers ${name})
    if(F_CORPUS)
      file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${F_CORPUS}\n")
    endif()
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT QUILLET_TESTS)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    elseif(F_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
    endif()
  endif()
endfunction()

# quillet_qt_test(NAME [PRIVATE_NETWORK] SOURCES ... LIBS ...): a Qt Test
# executable under build/tests that drives windows offscreen, registered with
# CTest whole; with PRIVATE_NETWORK it runs in a network namespace of its own.
function(quillet_qt_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
  if(NOT QUILLET_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(T_PRIVATE_NETWORK)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/in-private-network $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS windows)
  if(QUILLET_SANITIZE)
    # Qt's libraries keep no frame pointers, so the fast unwinder stops at
    # their first frame; the slow one names where inside Qt a leak began.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  endif()
endfunction()
