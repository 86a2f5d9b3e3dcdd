# The LV2 version of a project version (cmake/Lv2Version.cmake), on a table of versions and on the bundle
# that was built: both plug-ins carry the project's version, mapped, and the MIT licence.
# cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -DBUNDLE_TTL=... [-DSORDI=...] -P lv2-version-test.cmake
# (with -DMAP_ONLY=VERSION it prints one mapping, which is how the refused versions are tried).
list(APPEND CMAKE_MODULE_PATH ${SOURCE_DIR}/cmake)
include(Lv2Version)

if(DEFINED MAP_ONLY)
  vornelio_lv2_version(${MAP_ONLY} minor micro)
  message(STATUS "${minor} ${micro}")
  return()
endif()

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# MAJOR.MINOR.PATCH, then lv2:minorVersion and lv2:microVersion: always even, and the minor above 0.
foreach(row "1.0.0 200 0" "0.1.0 2 0" "2.3.4 406 8" "1.99.0 398 0" "1.2.17 204 34" "10.0.1 2000 2")
  string(REPLACE " " ";" row "${row}")
  list(GET row 0 version)
  list(GET row 1 expected_minor)
  list(GET row 2 expected_micro)
  vornelio_lv2_version(${version} minor micro)
  if(NOT minor EQUAL expected_minor OR NOT micro EQUAL expected_micro)
    fail("${version}: got minor ${minor}, micro ${micro}; expected ${expected_minor}, ${expected_micro}")
  endif()
endforeach()

# Versions with no LV2 version: refused at configure time rather than shipped as a development build.
foreach(version 1.100.0 0.0.3 1.0 1.0.0-rc1 v1.0.0)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DMAP_ONLY=${version}
                          -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    fail("${version} was mapped instead of refused")
  endif()
endforeach()

# The bundle as lilv reads it: its triples, from sordi.
vornelio_lv2_version(${PROJECT_VERSION} minor micro)
execute_process(COMMAND ${SORDI} ${BUNDLE_TTL} OUTPUT_VARIABLE triples RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  fail("sordi cannot read ${BUNDLE_TTL}")
endif()
set(lv2 "http://lv2plug.in/ns/lv2core#")
set(integer "\"\\^\\^<http://www.w3.org/2001/XMLSchema#integer>")
foreach(plugin mono stereo)
  set(subject "<https://vornelio.example/plugins/VornelioVSTi/${plugin}>")
  foreach(pair "minorVersion;${minor}" "microVersion;${micro}")
    list(GET pair 0 property)
    list(GET pair 1 value)
    if(NOT triples MATCHES "${subject} <${lv2}${property}> \"${value}${integer} \\.")
      fail("${plugin}: lv2:${property} is not ${value}, the version ${PROJECT_VERSION} mapped")
    endif()
  endforeach()
  if(NOT triples MATCHES "${subject} <http://usefulinc.com/ns/doap#license> <http://opensource.org/licenses/MIT> \\.")
    fail("${plugin}: doap:license is not the MIT licence")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
message(STATUS "The LV2 versions of ${PROJECT_VERSION}: minor ${minor}, micro ${micro}")
