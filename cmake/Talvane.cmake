# One static library per module, made of every .cpp below its folder but those
# below EXCLUDE_DIR (a module of its own). A module with no sources yet is an
# interface library, so dependents link it anyway.
function(talvane_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE_DIR" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(excluded ${ARG_EXCLUDE_DIR})
    list(FILTER sources EXCLUDE REGEX "^${excluded}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    # Modules on Qt may declare QObject classes: Qt's meta-object compiler
    # runs on them.
    if(ARG_DEPS MATCHES "Qt6::")
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    talvane_precompile_headers(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A widget library's sources nearly all read Qt's widget and painting headers,
# most of what the compiler parses for them: a library on Qt's widgets of more
# than a few sources compiles those, with the standard headers most sources
# read, once rather than once per source. The other libraries read theirs
# textually: with precompiled headers GCC 12 reports, at -O2, string copies
# beyond their bounds that cannot happen (-Warray-bounds) in sources of theirs
# too, and the standard headers alone save them little. A widget source that
# meets the same sets SKIP_PRECOMPILE_HEADERS.
function(talvane_precompile_headers name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(deps ${name} LINK_LIBRARIES)
  list(LENGTH sources count)
  if(count LESS 4 OR NOT "Qt6::Widgets" IN_LIST deps)
    return()
  endif()
  target_precompile_headers(${name} PRIVATE <algorithm> <cmath> <functional> <memory> <optional> <string>
    <vector> <QColor> <QHBoxLayout> <QPainter> <QPainterPath> <QPointer> <QString> <QTimer> <QVBoxLayout>
    <QVariantAnimation> <QWidget>)
endfunction()

# Each folder under platform/ is one platform service and one library, so a
# module links only the services it uses (core needs no sound server).
#   talvane_platform(dsp DEPS PkgConfig::FFTW3F)  ->  target TalvanePlatformDsp
# The target name is TalvanePlatform followed by the folder name with its first
# letter capitalised; DEPS lists other services and outside libraries it uses.
function(talvane_platform folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(SUBSTRING ${folder} 0 1 first)
  string(SUBSTRING ${folder} 1 -1 rest)
  string(TOUPPER ${first} first)
  talvane_module(TalvanePlatform${first}${rest} ${CMAKE_CURRENT_SOURCE_DIR}/${folder} DEPS ${ARG_DEPS})
endfunction()

# Test programs are built for the speed of building them. Their own code needs
# no more than -Og (what they test is built like everything else), and the
# headers nearly every test reads are compiled once per program of more than a
# few sources; a program on Qt's widgets (QT) reads Qt's most used headers that
# way too, and one most of whose sources read JSON (JSON) JSON's header.
function(talvane_test_compile_options name)
  cmake_parse_arguments(ARG "QT;JSON" "" "" ${ARGN})
  target_compile_options(${name} PRIVATE -Og)
  get_target_property(sources ${name} SOURCES)
  list(LENGTH sources count)
  if(count LESS 4)
    return()
  endif()
  set(headers <gtest/gtest.h> <algorithm> <cmath> <filesystem> <fstream> <functional> <memory> <optional>
      <string> <vector>)
  if(ARG_QT)
    list(APPEND headers <QApplication> <QImage> <QPainter> <QWidget>)
  endif()
  if(ARG_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()
