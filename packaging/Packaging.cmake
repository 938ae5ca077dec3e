# What an installation carries beside the binaries (the desktop entry, the AppStream metainfo,
# the icons, the man pages, the package's documents) and the Debian package CPack makes of it
# (scripts/package.sh). Included at the end of the top-level CMakeLists.txt.

set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_generated})

set(VELMORA_PACKAGE_MAINTAINER "Velmora developers <velmora@users.noreply.github.com>"
    CACHE STRING "The package's maintainer, as Debian writes it: name <address>")

install(FILES ${_packaging}/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/io.github.velmora.Velmora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_packaging}/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNGs are rendered from the SVG by scripts/render-icons.sh and checked in, so building
# needs no SVG renderer.
foreach(_size 48 128 256)
  install(FILES ${_packaging}/icons/${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME velmora.png)
endforeach()

# Man pages and the changelog carry the version and are compressed, as Debian keeps them.
set(_compressed)
foreach(_page velmora.1 velmora-term.1)
  configure_file(${_packaging}/man/${_page} ${_generated}/${_page} @ONLY)
  list(APPEND _compressed ${_generated}/${_page})
endforeach()
configure_file(${_packaging}/changelog.in ${_generated}/changelog @ONLY)
list(APPEND _compressed ${_generated}/changelog)
set(_gzipped)
foreach(_file ${_compressed})
  add_custom_command(OUTPUT ${_file}.gz
                     COMMAND gzip -9 -n -k -f ${_file}
                     DEPENDS ${_file} VERBATIM)
  list(APPEND _gzipped ${_file}.gz)
endforeach()
add_custom_target(velmora_documents ALL DEPENDS ${_gzipped})
install(FILES ${_generated}/velmora.1.gz ${_generated}/velmora-term.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian keeps a package's documents under its own name (GNUInstallDirs would use "Velmora").
install(FILES ${_generated}/changelog.gz ${_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# --- The Debian package: velmora_<version>_<arch>.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal session manager with a live status for each session")
# Lines as they appear in the package's long description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Velmora runs several interactive terminal sessions at once and shows them one"
  "at a time or side by side as tiles. It is made for keeping long-running"
  "command-line programs, such as a coding agent, open in different project"
  "folders, and seeing at a glance which session is busy, which has gone quiet"
  "and which waits for an answer."
  "."
  "Each session has a title, a colour, a working directory and a start command,"
  "and the list survives restarts. The interface is in Japanese, and input-method"
  "composition goes straight into the running program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/velmora/velmora)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from the binaries; what they load at run time does not: Qt's X11 and
# Wayland platform plugins, and the fonts the interface (Japanese) and the terminal draw with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-frontend-qt6")
include(CPack)
