# Debian packages through CPack (scripts/package.sh): mollwick-cli, the command
# line alone with no Qt, and mollwick, the window. Each package is one group of
# components: the plain install's files and the Debian-only ones.

set(MOLLWICK_PACKAGE_MAINTAINER "The Mollwick developers <mollwick@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mollwick)
set(CPACK_PACKAGE_VENDOR "The Mollwick developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MOLLWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies as dpkg-shlibdeps computes them from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_COMPONENTS_ALL cli cli_debian)
set(CPACK_DEBIAN_CLI_PACKAGE_PACKAGE_NAME mollwick-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_DESCRIPTION
    "duplicate file finder for the command line
Mollwick finds files that are duplicates of one another, by content or by
name, under the folders it is given, and lists them in groups. It can move or
delete every copy but the first of each group, after checking that each file
is still the one it found.

This package holds mollwick-cli, the command line, which needs no display.")

if(MOLLWICK_BUILD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL gui gui_debian)
    set(CPACK_DEBIAN_GUI_PACKAGE_PACKAGE_NAME mollwick)
    # Beyond the libraries: the dialog font, and the SVG plugins that draw the
    # icons, which no binary links to.
    set(CPACK_DEBIAN_GUI_PACKAGE_PACKAGE_DEPENDS "fonts-ebgaramond, libqt6svg6")
    set(CPACK_DEBIAN_GUI_PACKAGE_DESCRIPTION
        "duplicate file finder for the desktop
Mollwick finds files that are duplicates of one another, by content or by
name, under the folders you add, and lists them in groups. From the list the
checked copies can be moved to a folder or deleted, after checking that each
file is still the one it found, and the groups exported to a text file.

This package holds mollwick, the window (Qt 6).")
endif()

include(CPack)

cpack_add_component_group(cli_package)
cpack_add_component(cli GROUP cli_package)
cpack_add_component(cli_debian GROUP cli_package)
if(MOLLWICK_BUILD_GUI)
    cpack_add_component_group(gui_package)
    cpack_add_component(gui GROUP gui_package)
    cpack_add_component(gui_debian GROUP gui_package)
endif()
