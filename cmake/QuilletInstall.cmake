# What `cmake --install` puts on a machine, and the Debian package made of it
# (cpack -G DEB, through scripts/package). The client programs find
# libquillcore.so through its registration (InprocServer32), not the linker,
# so the library goes to the ordinary library folder and nothing needs an
# RPATH. The package's maintainer scripts register Quillcore and the service
# at their installed paths; the database stays in the machine root,
# /var/lib/quillet.
include(GNUInstallDirs)

# The libFuzzer build has none of the programs.
if(QUILLET_FUZZ)
  return()
endif()

set(QUILLET_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS quillet-service quillet quilladmin quillcmd quilltool quillreg quillctl
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillcore
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES
    ${QUILLET_PACKAGING_DIR}/desktop/quillet.desktop
    ${QUILLET_PACKAGING_DIR}/desktop/quilladmin.desktop
    ${QUILLET_PACKAGING_DIR}/desktop/quilltool.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES
    ${QUILLET_PACKAGING_DIR}/icons/quillet.svg
    ${QUILLET_PACKAGING_DIR}/icons/quilladmin.svg
    ${QUILLET_PACKAGING_DIR}/icons/quilltool.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages go out compressed, as Debian keeps them (-n: no name or time
# stamp in the archive, so a rebuild gives the same bytes).
set(quillet_man_pages quillet.1 quilladmin.1 quilltool.1 quillctl.1 quillcmd.1 quillreg.1 quillet-service.8)
set(quillet_man_outputs)
foreach(page IN LISTS quillet_man_pages)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${QUILLET_PACKAGING_DIR}/man/${page} > ${out}
    DEPENDS ${QUILLET_PACKAGING_DIR}/man/${page}
    VERBATIM)
  list(APPEND quillet_man_outputs ${out})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(quillet_man_pages ALL DEPENDS ${quillet_man_outputs})

# The machine root is fixed in the programs (QUILLET_ROOT aside), whatever the
# prefix: it holds the registry hive and the database. The package owns the
# folder; the service and the maintainer scripts fill it.
install(DIRECTORY DESTINATION /var/lib/quillet)

# The maintainer scripts name the installed paths of the programs and of
# Quillcore, so they are made from templates at configure time.
foreach(script postinst prerm postrm)
  configure_file(${QUILLET_PACKAGING_DIR}/debian/${script}.in
    ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR "Marrowgate")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillet developers <quillet@marrowgate.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messaging system for a local network")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "People post short notes to users on machines and to named groups, and each
desktop shows the notes that arrive. The package holds Quillet Service (the
server, run by systemd), the desktop client Quillet, the administration
program Quilladmin, Quilltool for a client machine's network settings, the
command-line programs quillctl, quillcmd and quillreg, and the client engine
Quillcore. The service's database lives under /var/lib/quillet.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# -RegServer and the maintainer scripts call systemctl when systemd runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/postinst
  ${CMAKE_BINARY_DIR}/debian/prerm
  ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
