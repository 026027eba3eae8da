# The Debian package: cpack -G DEB in the build folder gives
# quodlify_<version>-1_<arch>.deb. Library dependencies come from
# dpkg-shlibdeps; the Qt platform plugins are loaded at run time, so their
# package is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quodlify)
set(CPACK_PACKAGE_VENDOR "The Quodlify developers")
set(CPACK_PACKAGE_CONTACT "The Quodlify developers <maintainers@quodlify.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quodlify.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the headers of MPEG-2 video streams without re-encoding")
# The long description, as it shows in apt show: lines under 80 characters,
# and no line may begin with a full stop (dpkg reads that as a control line).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quodlify changes the headers of MPEG-2 video elementary streams\n"
       "(files .m2v and .mpv) without decoding or re-encoding them: frame size,\n"
       "aspect ratio, frame rate, bit rate, quantiser matrices, progressive and\n"
       "field-order flags, the sequence display extension, GOP time codes,\n"
       "broken links and user data. Everything no option touches is copied\n"
       "byte for byte.\n"
       "\n"
       "The package holds the window program quodlify (Qt 6) and the command\n"
       "quodlify-cli for scripts, which also prints a stream's headers as text\n"
       "or JSON.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(QUODLIFY_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()

include(CPack)
