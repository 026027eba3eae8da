# Debian's build flags, for the package build (-DQUODLIFY_DEB_BUILDFLAGS=ON):
# what dpkg-buildflags gives with every hardening feature
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all unless set): _FORTIFY_SOURCE, the
# stack protector, format checks, relro and bind-now (PIE is the compiler's
# default), and the source folder mapped to "." in what the compiler records.
# CPPFLAGS go to the compiler with CXXFLAGS, as debhelper passes them (CMake
# itself reads no CPPFLAGS). The build folder is mapped too, so that builds in
# two folders give the same bytes.
find_program(QUODLIFY_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
set(QuodlifyDebOptions "$ENV{DEB_BUILD_MAINT_OPTIONS}")
if(QuodlifyDebOptions STREQUAL "")
  set(QuodlifyDebOptions "hardening=+all")
endif()
foreach(Kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${QuodlifyDebOptions}"
                          ${QUODLIFY_DPKG_BUILDFLAGS} --get ${Kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE Flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(QuodlifyDeb${Kind} UNIX_COMMAND "${Flags}")
endforeach()
add_compile_options(${QuodlifyDebCPPFLAGS} ${QuodlifyDebCXXFLAGS} -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_link_options(${QuodlifyDebLDFLAGS})
string(JOIN " " Shown ${QuodlifyDebCPPFLAGS} ${QuodlifyDebCXXFLAGS} ${QuodlifyDebLDFLAGS})
message(STATUS "Debian build flags: ${Shown}")
