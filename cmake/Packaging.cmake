# The release downloads (tools/release.sh): what each build tree gives them, and CPack's set-up.
#
# The files go into the component "release", which a plain cmake --install leaves out. The Linux tree gives
# the plug-ins, the tools and their manual pages in the layout of a prefix (bin/, lib/vst, lib/vst3,
# lib/clap, lib/lv2, share/man/man1); each Windows tree gives its VST 2 DLL in win64/ or win32/, and the
# 64-bit tree its CLAP file in clap/ and its VST 3 bundle in vst3/. CPack installs the three trees side by
# side into one staging folder (linux/ and windows/) and packaging/assemble.cmake makes the ZIP, the
# tarball and the Debian package from it; the archives take the VST 3 folders as they are.
set(release_component COMPONENT release EXCLUDE_FROM_ALL)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    install(TARGETS VornelioVSTi LIBRARY DESTINATION win64 ${release_component})
    if(TARGET VornelioVSTi_clap)
      install(TARGETS VornelioVSTi_clap LIBRARY DESTINATION clap ${release_component})
    endif()
    if(TARGET VornelioVSTi_vst3)
      install(TARGETS VornelioVSTi_vst3 LIBRARY DESTINATION vst3/VornelioVSTi.vst3/Contents/x86_64-win
              ${release_component})
    endif()
  else()
    install(TARGETS VornelioVSTi LIBRARY DESTINATION win32 ${release_component})
  endif()
else()
  install(TARGETS VornelioVSTi LIBRARY DESTINATION lib/vst ${release_component})
  install(TARGETS VornelioVSTi_clap LIBRARY DESTINATION lib/clap ${release_component})
  install(TARGETS VornelioVSTi_vst3 LIBRARY DESTINATION lib/vst3/VornelioVSTi.vst3/Contents/x86_64-linux
          ${release_component})
  install(TARGETS VornelioVSTi_lv2 VornelioVSTi_lv2_ui LIBRARY DESTINATION lib/lv2/VornelioVSTi.lv2
          ${release_component})
  install(FILES ${VORNELIO_LV2_BUNDLE}/manifest.ttl ${VORNELIO_LV2_BUNDLE}/VornelioVSTi.ttl
                ${VORNELIO_LV2_BUNDLE}/ui.ttl ${VORNELIO_LV2_BUNDLE}/presets.ttl
          DESTINATION lib/lv2/VornelioVSTi.lv2 ${release_component})
  install(TARGETS vornelio-render vornelio-live RUNTIME DESTINATION bin ${release_component})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/vornelio-render.1 ${PROJECT_SOURCE_DIR}/docs/man/vornelio-live.1
          DESTINATION share/man/man1 ${release_component})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vornelio developers")
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/assemble.cmake)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};release;/linux")
# CPack keeps its staging folder and its own records in the build tree; the archives go to dist/.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)
set(CPACK_VORNELIO_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_VORNELIO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
