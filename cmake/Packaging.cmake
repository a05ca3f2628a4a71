# What an installation holds (cmake --install, prefix /usr on a package) and
# the Debian package CPack makes of it: cmake --build build --target package,
# or scripts/package.sh.
#
#   /usr/bin                         varnick, varnick-admin, varnick-receiver-sim
#   /usr/share/varnick/Language      the language packs that ship
#   /usr/share/applications          the desktop entry
#   /usr/share/icons/hicolor/*/apps  the program's icon at every size drawn
#   /usr/share/metainfo              AppStream metadata
#   /usr/share/man/man1              manual pages (gzip -9n)
#   /usr/share/doc/varnick           copyright, changelog.gz (a native package)
#
# An installed program keeps its installation in ~/.local/share/Varnick (its
# own folder is not the user's to write).

set(VARNICK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VARNICK_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS varnick varnick-admin varnick-receiver-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${VARNICK_PACKAGING_DIR}/varnick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${VARNICK_PACKAGING_DIR}/org.varnick.Varnick.metainfo.xml
               ${VARNICK_PACKAGING_OUT}/org.varnick.Varnick.metainfo.xml @ONLY)
install(FILES ${VARNICK_PACKAGING_OUT}/org.varnick.Varnick.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon as the artwork tool draws it for the window (128-<size>.png; 128.png
# is 256 x 256).
set(VARNICK_ICON_DIR ${CMAKE_BINARY_DIR}/src/ui/artwork)
foreach(size 16 22 24 32 48 64 128)
  install(FILES ${VARNICK_ICON_DIR}/128-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME varnick.png)
endforeach()
install(FILES ${VARNICK_ICON_DIR}/128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME varnick.png)

# Manual pages and the changelog, compressed as Debian wants them.
set(VARNICK_COMPRESSED)
foreach(page varnick varnick-admin varnick-receiver-sim)
  configure_file(${VARNICK_PACKAGING_DIR}/man/${page}.1 ${VARNICK_PACKAGING_OUT}/${page}.1 @ONLY)
  list(APPEND VARNICK_COMPRESSED ${page}.1)
endforeach()
configure_file(${VARNICK_PACKAGING_DIR}/changelog.in ${VARNICK_PACKAGING_OUT}/changelog @ONLY)
list(APPEND VARNICK_COMPRESSED changelog)
set(VARNICK_COMPRESSED_OUT)
foreach(file ${VARNICK_COMPRESSED})
  add_custom_command(
    OUTPUT ${VARNICK_PACKAGING_OUT}/${file}.gz
    COMMAND gzip -9nf -k ${file}
    DEPENDS ${VARNICK_PACKAGING_OUT}/${file}
    WORKING_DIRECTORY ${VARNICK_PACKAGING_OUT}
    VERBATIM)
  list(APPEND VARNICK_COMPRESSED_OUT ${VARNICK_PACKAGING_OUT}/${file}.gz)
endforeach()
add_custom_target(varnick_packaging_files ALL DEPENDS ${VARNICK_COMPRESSED_OUT})
foreach(page varnick varnick-admin varnick-receiver-sim)
  install(FILES ${VARNICK_PACKAGING_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${VARNICK_PACKAGING_DIR}/copyright ${VARNICK_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnick)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnick")
set(CPACK_PACKAGE_CONTACT "Varnick developers <packages@varnick.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs a wireless call-button installation on a service floor")
# The long description under the summary; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Guests press keys on call buttons, and a radio receiver on a serial line
forwards each press. Varnick shows every open call, escalates it through
timed warnings, records each finished call with its response time and
staff, keeps the installation's configuration, pushes it down to the
devices and turns the call history into statistics and workbooks.

The package holds the program, the administration tool varnick-admin and
the receiver simulator varnick-receiver-sim.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
