# A Debian package of the installed files: `cpack -G DEB` in a build
# configured with CMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGE_NAME pidjournal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pidjournal developers <maintainers@pidjournal.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print what one process wrote to the systemd journal")
set(CPACK_PACKAGE_DESCRIPTION "pidjournal prints the journal entries of one process id,
oldest first, one line each with local time, identifier and message. It also
ships libpidjournal, a small C library with the same query for host programs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian wants the copyright and a compressed changelog in the doc folder.
set(PIDJOURNAL_DEB_DOC ${PROJECT_BINARY_DIR}/debian-doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE PIDJOURNAL_LICENSE)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" PIDJOURNAL_LICENSE_BODY "${PIDJOURNAL_LICENSE}")
string(REGEX REPLACE "\n\n" "\n.\n" PIDJOURNAL_LICENSE_BODY "${PIDJOURNAL_LICENSE_BODY}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" PIDJOURNAL_LICENSE_BODY " ${PIDJOURNAL_LICENSE_BODY}")
configure_file(packaging/copyright.in ${PIDJOURNAL_DEB_DOC}/copyright @ONLY)
file(APPEND ${PIDJOURNAL_DEB_DOC}/copyright "${PIDJOURNAL_LICENSE_BODY}")
configure_file(packaging/changelog.in ${PIDJOURNAL_DEB_DOC}/changelog @ONLY)
add_custom_command(OUTPUT ${PIDJOURNAL_DEB_DOC}/changelog.gz
  COMMAND gzip -9nc ${PIDJOURNAL_DEB_DOC}/changelog > ${PIDJOURNAL_DEB_DOC}/changelog.gz
  DEPENDS ${PIDJOURNAL_DEB_DOC}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${PIDJOURNAL_DEB_DOC}/changelog.gz)
install(FILES ${PIDJOURNAL_DEB_DOC}/copyright ${PIDJOURNAL_DEB_DOC}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
