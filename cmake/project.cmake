# Helpers every directory uses.

# Engine sources of the calling directory.
function(mq_sources)
  foreach(f IN LISTS ARGN)
    target_sources(engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

# Test-support sources (fakes, fixtures) of the calling directory.
function(mq_test_support)
  foreach(f IN LISTS ARGN)
    target_sources(test_support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

# mq_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest binary, registered with CTest and run from its source folder
# so that tests find their testdata/ beside them.
function(mq_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE ${MQ_WARNINGS})
  target_link_libraries(${T_NAME} PRIVATE test_support GTest::gmock_main ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "unit;${T_LABELS}")
endfunction()

# mq_benchmark(NAME <name> SOURCES <files...> [LIBS <libs...>])
# CTest runs each benchmark once in a quick smoke mode (never on sanitizer builds).
function(mq_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_compile_options(${B_NAME} PRIVATE ${MQ_WARNINGS})
  target_link_libraries(${B_NAME} PRIVATE engine test_support benchmark::benchmark ${B_LIBS})
  if(NOT MQ_SANITIZE AND NOT MQ_TSAN AND NOT MQ_FUZZ)
    add_test(NAME ${B_NAME}_smoke COMMAND ${B_NAME} --benchmark_min_time=0.001
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${B_NAME}_smoke PROPERTIES LABELS "bench")
  endif()
endfunction()

# mq_fuzz(NAME <name> SOURCES <files...> SEEDS <dir>)
# A libFuzzer target, run for a bounded time over its committed seed corpus.
# New inputs go to a scratch corpus in the build tree, never into the sources.
set(MQ_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under CTest")
function(mq_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT MQ_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE ${MQ_WARNINGS})
  target_link_libraries(${F_NAME} PRIVATE engine test_support ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  add_test(NAME ${F_NAME}
           COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${F_NAME}>' -max_total_time=${MQ_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${F_SEEDS}'")
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz")
endfunction()

# Java programs that exercise the shared library in a real JVM.
# mq_java_test(NAME <name> SOURCES <java files...> MAIN <class> [ARGS <args...>])
function(mq_java_test)
  cmake_parse_arguments(J "" "NAME;MAIN" "SOURCES;ARGS" ${ARGN})
  if(MQ_FUZZ)
    return()
  endif()
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/${J_NAME}_classes)
  set(stamp ${classes}/.stamp)
  set(srcs)
  foreach(s IN LISTS J_SOURCES)
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
    COMMAND ${MQ_JAVAC} -d ${classes} ${srcs}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${srcs} VERBATIM)
  add_custom_target(${J_NAME} ALL DEPENDS ${stamp} jni_marvostelquinar)
  add_test(NAME ${J_NAME}
    COMMAND ${MQ_JAVA} -Xcheck:jni -Djava.library.path=$<TARGET_FILE_DIR:jni_marvostelquinar>
            -cp ${classes} ${J_MAIN} ${J_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${J_NAME} PROPERTIES LABELS "java")
endfunction()
