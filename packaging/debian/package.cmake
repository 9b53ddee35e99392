# What a Debian package needs beyond the programs: the copyright file and the changelog in
# /usr/share/doc/toranik, and a manual page per program, made by help2man from its --help and
# --version (so they cannot drift from the options). Everything compressed the way Debian's policy
# wants it (gzip -9n: no name or time in the header, so the package builds the same twice).
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
set(TORANIK_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

add_custom_command(
  OUTPUT ${TORANIK_PACKAGE_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORANIK_PACKAGE_DIR}
  COMMAND sh -c "'${GZIP}' -9n -c '${CMAKE_CURRENT_LIST_DIR}/changelog' > '${TORANIK_PACKAGE_DIR}/changelog.gz'"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
set(TORANIK_PACKAGE_FILES ${TORANIK_PACKAGE_DIR}/changelog.gz)

set(TORANIK_MAN_NAME_toranik "Persian PDF to text: the window")
set(TORANIK_MAN_NAME_toranik-cli "Persian PDF to text: the command line for batches")
if(HELP2MAN)
  foreach(program toranik toranik-cli)
    add_custom_command(
      OUTPUT ${TORANIK_PACKAGE_DIR}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TORANIK_PACKAGE_DIR}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section 1 --name ${TORANIK_MAN_NAME_${program}}
              --output ${TORANIK_PACKAGE_DIR}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${TORANIK_PACKAGE_DIR}/${program}.1
      DEPENDS ${program}
      VERBATIM)
    list(APPEND TORANIK_PACKAGE_FILES ${TORANIK_PACKAGE_DIR}/${program}.1.gz)
    install(FILES ${TORANIK_PACKAGE_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()
add_custom_target(package_files ALL DEPENDS ${TORANIK_PACKAGE_FILES})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${TORANIK_PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
