# vornelio_plugin_module(TARGET <target> EXPORTS_MAP <file> [DEF <file>])
#
# Makes a MODULE library into a plug-in file that a host loads: no "lib" prefix, every symbol hidden, and
# exactly the exports its format looks up. On ELF the version script EXPORTS_MAP names them; on Windows the
# module-definition file DEF does, since without explicit exports the linker would export every symbol.
# Relative paths are taken from the calling folder. A module that is built for Windows must name its DEF.
#
# Every module is linked with -Wl,--no-undefined, so that a missing symbol fails the build instead of the
# host's load; but clang's sanitizer runtimes live in the host executable, so a module of a clang build
# with sanitizers or the fuzzer has open references and is linked without it. A release DLL leaves out
# the symbols and debug sections of the statically linked runtimes (-static itself is set for every
# Windows program and module at the top level).
function(vornelio_plugin_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;EXPORTS_MAP;DEF" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vornelio_plugin_module: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "vornelio_plugin_module: TARGET must name a library defined before the call")
  endif()
  get_target_property(type ${arg_TARGET} TYPE)
  if(NOT type STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "vornelio_plugin_module: ${arg_TARGET} is a ${type}, not a MODULE library")
  endif()
  set(target ${arg_TARGET})

  set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    if(NOT arg_DEF)
      message(FATAL_ERROR "vornelio_plugin_module: ${target} is built for Windows and needs its DEF file")
    endif()
    cmake_path(ABSOLUTE_PATH arg_DEF BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    target_sources(${target} PRIVATE ${arg_DEF})
    target_link_options(${target} PRIVATE -Wl,--no-undefined $<$<CONFIG:Release,MinSizeRel>:-s>)
  else()
    if(NOT arg_EXPORTS_MAP)
      message(FATAL_ERROR "vornelio_plugin_module: ${target} needs its EXPORTS_MAP version script")
    endif()
    cmake_path(ABSOLUTE_PATH arg_EXPORTS_MAP BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${arg_EXPORTS_MAP}")
    if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VORNELIO_SANITIZE OR VORNELIO_FUZZ)))
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
