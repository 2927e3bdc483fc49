# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack -G DEB in the build directory makes
# tarvik_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvik developers <maintainers@users.noreply.c-seed-0e14f4b9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game lounge for friends: Reversi, Bingo and Old Maid")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarvik is a game lounge for up to 50 players, with a Japanese user
interface. One player hosts a session over the local network or the
Internet; everybody meets in the waiting room with its chat, and from there
sits down at one of five Reversi tables, the Bingo hall, or one of five Old
Maid tables, where the computer takes the empty seats.
.
Hostpeek, the small second program, shows the address of the current
dial-up link, so a host on the Internet can tell the others where to
connect.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The libraries come from dpkg-shlibdeps; what it cannot see is named here:
# the font every text is set in and Qt's platform plugins (a plugin, not a
# linked library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-qpa-plugins")
# Opening the Link menu's addresses in the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# Installed with DESTDIR and the real prefix, so what is written at install
# time (the desktop entries) names /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
