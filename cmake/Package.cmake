# The Debian packages: cpack -G DEB in the build folder gives two packages
# from the one tree, each from the install component of its name:
#   quodlify-cli_<version>-1_<arch>.deb  the command line (no Qt), its manual
#                                        page and bash completion
#   quodlify_<version>-1_<arch>.deb      the window (Qt 6), its desktop entry,
#                                        icons, AppStream metadata, MIME type,
#                                        manual page and English texts
# The window doesn't run the command line, so neither depends on the other.
# Library dependencies come from dpkg-shlibdeps; the Qt platform plugins are
# loaded at run time and the layout relies on the metric-compatible Arial
# and Courier New of fonts-liberation, so these are named here.
#
# Reproducible: with SOURCE_DATE_EPOCH set (scripts/check-package.sh takes
# the last commit's time), cpack gives every file of the packages that time;
# the manual pages and change logs are compressed without names and times.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quodlify)
set(CPACK_PACKAGE_VENDOR "The Quodlify developers")
set(CPACK_PACKAGE_CONTACT "The Quodlify developers <maintainers@quodlify.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quodlify.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
if(QUODLIFY_UI)
  set(CPACK_COMPONENTS_ALL cli window)
else()
  set(CPACK_COMPONENTS_ALL cli)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE quodlify)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The long descriptions, as they show in apt show: the first line is the
# summary; lines under 80 characters, and no line may begin with a full stop
# (dpkg reads that as a control line).
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quodlify-cli)
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
       "change the headers of MPEG-2 video streams without re-encoding\n"
       "quodlify-cli changes the headers of MPEG-2 video streams without decoding\n"
       "or re-encoding them: frame size, aspect ratio, frame rate, bit rate,\n"
       "quantiser matrices, progressive and field-order flags, the sequence\n"
       "display extension and its colour description, GOP time codes, broken\n"
       "links and user data; it adds and removes soft pulldown (2:3 and other\n"
       "cadences). Everything no option touches is copied byte for byte.\n"
       "\n"
       "It reads elementary streams (.m2v, .mpv) and the video inside program\n"
       "streams (DVD .vob, .mpg) and transport streams (.ts, .m2ts), whose other\n"
       "bytes it leaves as they are, writes to a new file or changes the few\n"
       "header bytes in place with a journal that makes an interrupted change\n"
       "recoverable, and prints a stream's headers as text or JSON. It needs no\n"
       "graphical libraries: the window program is in the package quodlify.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quodlify)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS quodlify-cli)
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
       "window to change the headers of MPEG-2 video streams without re-encoding\n"
       "Quodlify shows the values of the first headers of an MPEG-2 video\n"
       "elementary stream (.m2v, .mpv) and writes a copy in which the values you\n"
       "changed are rewritten in every header, without decoding or re-encoding\n"
       "the pictures: frame size, aspect ratio, frame rate, bit rate, quantiser\n"
       "matrices, progressive and field-order flags, the sequence display\n"
       "extension, GOP time codes, broken links and user data. Everything else\n"
       "is copied byte for byte. It changes the video inside program streams\n"
       "(DVD .vob, .mpg) and transport streams (.ts, .m2ts) too, leaving their\n"
       "other bytes as they are, changes the few header bytes of a file in place\n"
       "with a journal, and completes or undoes a change that was interrupted.\n"
       "\n"
       "The package quodlify-cli holds the command line, which makes the same\n"
       "changes from scripts, and with soft pulldown.")

include(CPack)
