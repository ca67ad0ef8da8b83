# One static library per module, made of every .cpp below its folder. A module
# with no sources yet is an interface library, so dependents link it anyway.
function(talvane_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    # Modules on Qt may declare QObject classes: Qt's meta-object compiler
    # runs on them.
    if(ARG_DEPS MATCHES "Qt6::")
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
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
