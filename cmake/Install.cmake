# Installed files: the program, both libraries, the header, pkg-config and
# CMake package files, man pages and the bash completion.
include(CMakePackageConfigHelpers)

include(${PROJECT_SOURCE_DIR}/cmake/ReleaseDate.cmake)
pidjournal_release_date(PIDJOURNAL_DATE)
set(PIDJOURNAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pidjournal)

install(TARGETS pidjournal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pidjournal_shared EXPORT pidjournalTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The static library is a component of its own: only its users need
# libsystemd found (pidjournalConfig.cmake.in).
install(TARGETS pidjournal_static EXPORT pidjournalStaticTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/pidjournal.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT pidjournalTargets NAMESPACE pidjournal:: DESTINATION ${PIDJOURNAL_CMAKE_DIR})
install(EXPORT pidjournalStaticTargets NAMESPACE pidjournal:: DESTINATION ${PIDJOURNAL_CMAKE_DIR})
configure_package_config_file(cmake/pidjournalConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pidjournalConfig.cmake INSTALL_DESTINATION ${PIDJOURNAL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pidjournalConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pidjournalConfig.cmake
              ${PROJECT_BINARY_DIR}/pidjournalConfigVersion.cmake
        DESTINATION ${PIDJOURNAL_CMAKE_DIR})

# By default the .pc file finds its prefix relative to itself, so that any
# --prefix works; a distribution's package states its fixed prefix instead,
# which keeps the flags plain (no -I for /usr/include, no -L for the
# multiarch directory).
option(PIDJOURNAL_RELOCATABLE_PC "pidjournal.pc finds its prefix relative to itself" ON)
if(PIDJOURNAL_RELOCATABLE_PC)
  file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCDIR "${PC_PREFIX_FROM_PCDIR}")
  set(PC_PREFIX "\${pcfiledir}/${PC_PREFIX_FROM_PCDIR}")
else()
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(cmake/pidjournal.pc.in ${PROJECT_BINARY_DIR}/pidjournal.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pidjournal.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Man pages go in compressed, as Debian's policy wants them.
foreach(page pidjournal.1 journal_get_by_pid.3 journal_get_by_pid2.3 journal_free.3)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${page}.in)
    configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  else()
    configure_file(man/${page} ${PROJECT_BINARY_DIR}/man/${page} COPYONLY)
  endif()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page})
  list(APPEND PIDJOURNAL_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${PIDJOURNAL_MAN_PAGES})

install(FILES completions/pidjournal DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
