# CPack's External generator runs this once the trees are installed into the staging folder: the
# archives themselves are made by assemble.sh, with the fixed times, owners and member order that make
# two runs from one commit give the same bytes.
execute_process(
  COMMAND bash ${CPACK_VORNELIO_SOURCE_DIR}/packaging/assemble.sh ${CPACK_TEMPORARY_DIRECTORY}
          ${CPACK_VORNELIO_DIST_DIR} ${CPACK_PACKAGE_VERSION}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packaging/assemble.sh failed (${status})")
endif()
