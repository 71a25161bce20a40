# sonark_library(NAME SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...])
#
# Declares the layer library sonark_<NAME> from src/<NAME>, with the project's
# warnings and sanitizers, and its test executable sonark_<NAME>_tests from every
# tests/<NAME>/*.cpp, which links only that layer and the test support library.

function(sonark_apply_flags target)
  # Unity builds include .cpp files into one another, which makes GCC take
  # a file-local type used by a class for a header's: not a fault here.
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # GCC 12 takes the moves of an optional or variant holding Qt values (a
  # QString, a screen, a sheet's stage), once inlined, and a default-made
  # std::stop_source for uninitialized memory: dozens of known false alarms
  # of that compiler, which bury any real warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(SONARK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(SONARK_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# The project's flags for a test executable.
function(sonark_apply_test_flags target)
  sonark_apply_flags(${target})
  # Tests build their fixtures from partial aggregates on purpose (the
  # fields a case is about, designated or not; the rest keep their
  # defaults), which GCC 12 reports member by member even for designated
  # initializers. The program's own code keeps the warning.
  target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
endfunction()

# Precompiled headers (SONARK_PCH, which CI turns on): the standard library,
# Qt Core and GoogleTest headers that nearly every file includes are parsed
# once per target instead of once per file. Only for targets built without
# unity batches (the tool's commands): a batch parses them once already, and
# making the header costs more than a target of two or three batches saves
# (measured: 8 to 10 s of CPU per header, 2 to 3 s saved per batch). Off by
# default, since ccache only caches such builds with extra sloppiness
# settings; CI starts from an empty cache anyway. Qt's headers go only into
# targets that see Qt's include folders. What a file uses it still includes
# itself: builds without these headers (every build outside CI) check that.
set(SONARK_PCH_STD <algorithm> <chrono> <cmath> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <stop_token> <string> <utility> <vector>)
set(SONARK_PCH_QT <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QSet> <QString> <QStringList>)

# Whether the libraries in `deps` bring Qt Core's headers to whoever links them.
function(_sonark_sees_qt out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${dep} AND dep MATCHES "^sonark_")
      get_target_property(_next ${dep} INTERFACE_LINK_LIBRARIES)
      if(_next)
        list(FILTER _next EXCLUDE REGEX "^\\$<LINK_ONLY:")
        _sonark_sees_qt(_qt ${_next})
        if(_qt)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# target: the target; GTEST: a test executable; the rest: what it links.
function(sonark_precompile target)
  cmake_parse_arguments(P "GTEST" "" "" ${ARGN})
  if(NOT SONARK_PCH)
    return()
  endif()
  set(_headers ${SONARK_PCH_STD})
  _sonark_sees_qt(_qt ${P_UNPARSED_ARGUMENTS})
  if(_qt)
    list(APPEND _headers ${SONARK_PCH_QT})
  endif()
  if(P_GTEST)
    list(APPEND _headers <gtest/gtest.h>)
  endif()
  # Decided when the build is written, after the target's own UNITY_BUILD.
  list(TRANSFORM _headers REPLACE ">$" "$<ANGLE-R>")
  target_precompile_headers(${target} PRIVATE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:${_headers}>")
endfunction()

function(sonark_tests NAME)
  cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
  if(NOT SONARK_BUILD_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${NAME}/*.cpp)
  if(NOT _tests)
    return()
  endif()
  set(_exe sonark_${NAME}_tests)
  add_executable(${_exe} ${_tests})
  sonark_apply_test_flags(${_exe})
  target_link_libraries(${_exe} PRIVATE ${T_DEPENDS} sonark_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  sonark_precompile(${_exe} GTEST Qt6::Core)
  # One CTest entry per executable: a process per test case would spend more
  # time starting sanitized processes than running the tests. ctest -j runs the
  # executables side by side; the output of a failing one names its cases.
  add_test(NAME ${_exe} COMMAND ${_exe} --gtest_brief=1)
  set_tests_properties(${_exe} PROPERTIES TIMEOUT 900)
endfunction()

# Gives every test of the calling folder that has no TIMEOUT of its own one of
# `seconds`: a hung test then fails with its name instead of holding CI.
function(sonark_test_timeouts seconds)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
    endif()
  endforeach()
endfunction()

function(sonark_library NAME)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  set(_lib sonark_${NAME})
  add_library(${_lib} ${SONARK_LIBRARY_TYPE} ${L_SOURCES})
  set_target_properties(${_lib} PROPERTIES LINKER_LANGUAGE CXX)
  sonark_apply_flags(${_lib})
  target_include_directories(${_lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${_lib} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE_DEPENDS})
  sonark_precompile(${_lib} ${L_DEPENDS} ${L_PRIVATE_DEPENDS})
  # Its tests may call what the layer links privately (a static layer hands
  # that on to them by itself; a shared one does not).
  sonark_tests(${NAME} DEPENDS ${_lib} ${L_PRIVATE_DEPENDS})
endfunction()

# Executables get the same flags.
function(sonark_executable NAME)
  cmake_parse_arguments(E "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${NAME} ${E_SOURCES})
  sonark_apply_flags(${NAME})
  target_link_libraries(${NAME} PRIVATE ${E_DEPENDS})
  sonark_precompile(${NAME} ${E_DEPENDS})
endfunction()
