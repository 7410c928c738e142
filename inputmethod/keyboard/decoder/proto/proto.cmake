# mq_proto_library(<name> <schema files...>)
# Compiles schema files of the calling folder into an object library whose
# objects join engine_proto. Import paths and generated header paths are
# relative to the repo root, e.g.
# "inputmethod/keyboard/decoder/proto/keyboard.pb.h".
function(mq_proto_library name)
  add_library(${name} OBJECT)
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf-lite)
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR})
  set(protos)
  foreach(f IN LISTS ARGN)
    list(APPEND protos ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  # CMake 3.25's protobuf_generate names its outputs and its first -I after
  # CMAKE_CURRENT_SOURCE_DIR; seen from the root, both become repo-relative.
  set(CMAKE_CURRENT_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  protobuf_generate(TARGET ${name} LANGUAGE cpp PROTOS ${protos}
                    PROTOC_OUT_DIR ${CMAKE_BINARY_DIR}
                    IMPORT_DIRS ${CMAKE_SOURCE_DIR})
  target_link_libraries(engine_proto PUBLIC ${name})
endfunction()
