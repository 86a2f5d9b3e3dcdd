# vornelio_lv2_version(<MAJOR.MINOR.PATCH> <minor-variable> <micro-variable>)
#
# The LV2 plug-in version of a project version. LV2 has two numbers, and hosts take a minor version of 0,
# an odd minor version or an odd micro version for a development build, which they may hide. So the major
# and minor numbers go into the minor version as 2 x (100 x MAJOR + MINOR), even and above 0 from 0.1 on,
# and the patch number into the micro version as 2 x PATCH. A minor number of 100 or more would collide
# with the next major version and is refused.
function(vornelio_lv2_version version minor_variable micro_variable)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "vornelio_lv2_version: \"${version}\" is not MAJOR.MINOR.PATCH")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  if(minor GREATER_EQUAL 100)
    message(FATAL_ERROR "vornelio_lv2_version: ${version}: a minor number of 100 or more has no LV2 version")
  endif()
  if(major EQUAL 0 AND minor EQUAL 0)
    message(FATAL_ERROR "vornelio_lv2_version: ${version}: 0.0.x maps to minor version 0, a development version")
  endif()
  math(EXPR lv2_minor "2 * (100 * ${major} + ${minor})")
  math(EXPR lv2_micro "2 * ${patch}")
  set(${minor_variable} ${lv2_minor} PARENT_SCOPE)
  set(${micro_variable} ${lv2_micro} PARENT_SCOPE)
endfunction()
