# JNI headers of the JDK whose javac is on PATH (or JAVA_HOME when set), so a
# second JDK on the machine is never picked up by accident. Headers only: the
# library never links libjvm.
if(DEFINED ENV{JAVA_HOME} AND EXISTS "$ENV{JAVA_HOME}/include/jni.h")
  set(MQ_JDK "$ENV{JAVA_HOME}")
else()
  find_program(MQ_JAVAC javac REQUIRED)
  file(REAL_PATH "${MQ_JAVAC}" MQ_JAVAC_REAL)
  get_filename_component(MQ_JDK_BIN "${MQ_JAVAC_REAL}" DIRECTORY)
  get_filename_component(MQ_JDK "${MQ_JDK_BIN}" DIRECTORY)
endif()
if(NOT EXISTS "${MQ_JDK}/include/jni.h")
  message(FATAL_ERROR "jni.h not found under ${MQ_JDK}/include")
endif()
set(MQ_JAVAC "${MQ_JDK}/bin/javac")
set(MQ_JAVA "${MQ_JDK}/bin/java")
add_library(jni_headers INTERFACE)
target_include_directories(jni_headers SYSTEM INTERFACE "${MQ_JDK}/include" "${MQ_JDK}/include/linux")
message(STATUS "JDK: ${MQ_JDK}")
