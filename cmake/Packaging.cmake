# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages: "cpack -G DEB" in a build tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both) makes
# telvoran_<version>_<arch>.deb and, with the server, telvoran-archive_... .
# The libraries each program links come from dpkg-shlibdeps; what is loaded
# at run time as plug-ins is named by hand.

set(CPACK_PACKAGE_NAME telvoran)
set(CPACK_PACKAGE_VENDOR "Tavrin's Software")
set(CPACK_PACKAGE_CONTACT "Tavrin's Software <${TELVORAN_SUPPORT_MAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TELVORAN_HOMEPAGE_URL})
# The paths built into the unit and the language lookup are those of the
# configured prefix, so the package installs there too; files below /etc
# then land inside the package, not on the building machine.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description: its first line is the package's summary.
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME telvoran)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION video)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "Find and watch TV channels streamed on the internet
Telvoran keeps a catalogue of TV channels streamed on the internet,
downloaded from a community channel archive, and plays them beside the list.
Users rate channels, flag those that do not work, and submit new channels
and corrections.")
# libVLC finds its decoders and video outputs as plug-ins at run time, where
# dpkg-shlibdeps cannot see them; without the video outputs nothing is drawn.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "vlc-plugin-base, vlc-plugin-video-output")
# Qt's own texts (the message boxes' Yes and No, the file dialogs) in the
# user's language; without them they stay English.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "qt6-translations-l10n")

if(TELVORAN_BUILD_SERVER)
    list(APPEND CPACK_COMPONENTS_ALL archive)
    set(CPACK_DEBIAN_ARCHIVE_PACKAGE_NAME telvoran-archive)
    set(CPACK_DEBIAN_ARCHIVE_PACKAGE_SECTION net)
    set(CPACK_COMPONENT_ARCHIVE_DESCRIPTION
        "Community channel archive for Telvoran
telvoran-archive serves the channel list, ratings, flags, submissions and
corrections that Telvoran asks for, and the maker's site with its program
updates. Its archive is a SQLite file or a PostgreSQL database shared by
several servers. A systemd unit runs it as a service.")
    # Qt opens its database drivers as plug-ins.
    set(CPACK_DEBIAN_ARCHIVE_PACKAGE_DEPENDS "libqt6sql6-sqlite")
    set(CPACK_DEBIAN_ARCHIVE_PACKAGE_SUGGESTS "libqt6sql6-psql")
    set(control ${CMAKE_BINARY_DIR}/debian/archive)
    configure_file(${CMAKE_SOURCE_DIR}/share/debian/archive-conffiles.in ${control}/conffiles @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/share/debian/archive-postinst ${control}/postinst COPYONLY)
    configure_file(${CMAKE_SOURCE_DIR}/share/debian/archive-postrm ${control}/postrm COPYONLY)
    set(CPACK_DEBIAN_ARCHIVE_PACKAGE_CONTROL_EXTRA ${control}/conffiles ${control}/postinst ${control}/postrm)
endif()

include(CPack)
