# What `cmake --install` puts on a machine; the Debian packages in debian/
# are made of it. The client programs find libquillcore.so through its
# registration (InprocServer32), not the linker: it is a plugin loaded by
# path, so it goes to a folder of its own under the library folder, and
# nothing needs an RPATH. The packages' maintainer scripts register Quillcore
# and the service at their installed paths; the machine root stays
# /var/lib/quillet.
include(GNUInstallDirs)

# The libFuzzer build has none of the programs.
if(QUILLET_FUZZ)
  return()
endif()

set(QUILLET_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS quillet quilladmin quillcmd quilltool quillreg quillctl
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillet-service
  RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS quillcore
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quillet)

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
# The PNG pictures shared/gui renders from those drawings, one folder a size.
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES
    ${QUILLET_PACKAGING_DIR}/desktop/example.marrowgate.Quillet.metainfo.xml
    ${QUILLET_PACKAGING_DIR}/desktop/example.marrowgate.Quilladmin.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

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

# Bash completions, which bash-completion loads by the command's name.
install(FILES
    ${QUILLET_PACKAGING_DIR}/completions/quillctl
    ${QUILLET_PACKAGING_DIR}/completions/quillreg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
