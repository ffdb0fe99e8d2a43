# The Debian package: `cpack` in a configured build folder (or `make package`
# at the top) makes webloom_<version>_<arch>.deb of what `cmake --install` puts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME webloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Webloom")
set(CPACK_PACKAGE_CONTACT "Webloom maintainers <maintainers@webloom.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multilingual static web site builder")
set(CPACK_PACKAGE_DESCRIPTION
"Webloom keeps a multilingual web site as plain source files (a site tree,
a frame page, macros, page texts and one dictionary per language) and turns
them into static HTML pages with menus, breadcrumbs, sitemaps and language
selectors. It rewrites only the pages whose text changed. Around the build it
has CSS generators, a broken-link scanner, a publisher (rsync over SSH, or FTP)
and a two-folder synchroniser. It comes as a command-line tool (webloom) and a
Qt desktop application (webloom-desktop).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://webloom.invalid/")
# The libraries (Qt 6, libcurl, xxhash, the C++ runtime) from the binaries;
# the programs it runs by name on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "putty-tools, rsync")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, man-db, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice, curl")

include(CPack)
