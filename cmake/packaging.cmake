# Installing and packaging. `cmake --install` lays out a relocatable folder:
# bin/brenlo, the desktop program it starts and the network module under
# lib/brenlo, and the desktop integration under share/. The program carries
# its page and icons inside itself, so the folder runs wherever it is put, and the
# update service replaces it whole (scripts/release makes its tarball). CPack
# makes a .deb of the same files under /usr, which the package manager
# updates instead.
include(GNUInstallDirs)

if(TARGET brenlo)
  install(TARGETS brenlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS brenlo_app RUNTIME DESTINATION ${BRENLO_NET_MODULE_DIR})
  install(TARGETS brenlo_net_module LIBRARY DESTINATION ${BRENLO_NET_MODULE_DIR})
endif()

set(BRENLO_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size IN ITEMS 32 128 512)
  install(FILES icons/${size}x${size}.png DESTINATION ${BRENLO_ICON_DIR}/${size}x${size}/apps
    RENAME app.brenlo.png)
endforeach()
install(FILES icons/128x128@2x.png DESTINATION ${BRENLO_ICON_DIR}/256x256/apps RENAME app.brenlo.png)
install(FILES icons/icon.svg DESTINATION ${BRENLO_ICON_DIR}/scalable/apps RENAME app.brenlo.svg)

install(FILES packaging/app.brenlo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The release date follows SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP BRENLO_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(packaging/app.brenlo.metainfo.xml ${CMAKE_CURRENT_BINARY_DIR}/packaging/app.brenlo.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/app.brenlo.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(BRENLO_MAINTAINER "Brenlo developers <developers@brenlo.invalid>" CACHE STRING
  "Maintainer named in the .deb")
set(CPACK_PACKAGE_NAME brenlo)
set(CPACK_PACKAGE_VENDOR "Brenlo developers")
set(CPACK_PACKAGE_VERSION ${BRENLO_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keep to one thing at a time")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BRENLO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brenlo names the one task you are doing now, with an optional focus timer.
Stray thoughts are stashed from any application with Ctrl+Shift+Space and
wait in a box for later; a daily reminder invites a look back over them.")
include(CPack)

# Last of the install rules: the marker that names every file installed above.
install(CODE "set(BRENLO_MARKER_VERSION \"${BRENLO_VERSION}\")")
install(SCRIPT cmake/install_marker.cmake)
