# mq_glob_directory(<test-name>): every *.cc here joins the engine, every
# *_test.cc the directory's one test binary, and testing/*.cc the shared test
# support. Several people can add units here without touching this file.
function(mq_glob_directory test_name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cc$")
  if(srcs)
    target_sources(engine PRIVATE ${srcs})
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cc)
  list(FILTER support EXCLUDE REGEX "_test\\.cc$")
  if(support)
    target_sources(test_support PRIVATE ${support})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc
                                    ${CMAKE_CURRENT_SOURCE_DIR}/testing/*_test.cc)
  if(tests)
    mq_test(NAME ${test_name} SOURCES ${tests})
  endif()
endfunction()
