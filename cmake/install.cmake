# install.cmake -- what `cmake --install` puts where (GNU layout), and the
# Debian package built from it with CPack (`cpack -G DEB`).
#
# A package is configured with -DCMAKE_INSTALL_PREFIX=/usr, so that the
# program looks for its files in /etc/quillmar, /usr/share/quillmar and
# /var/lib/quillmar (see driver/file_locations.h). A folder under the prefix
# is installed relative to it (QM_<kind>_DESTINATION, see CMakeLists.txt), so
# `cmake --install --prefix DIR` moves it along.

install(TARGETS quillmar qmthreads lngtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET catalogue)
  install(FILES ${CMAKE_BINARY_DIR}/quillmar.lng DESTINATION ${QM_DATA_DESTINATION})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/share/quillmar.lng.txt DESTINATION ${QM_DATA_DESTINATION})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/share/quillmar-import-tag DESTINATION ${QM_DATA_DESTINATION})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/share/quillmar.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/share/quillmar.1 ${CMAKE_SOURCE_DIR}/share/qmthreads.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The system-wide configuration: the annotated quillmar.ini with the tosser
# settings commented out, so the sysop names the tosser before the first run.
file(READ ${CMAKE_SOURCE_DIR}/share/quillmar.ini QM_SYSTEM_INI)
string(REGEX REPLACE "\n(Tosser(Type|Path)[ \t=])" "\n;\\1" QM_SYSTEM_INI "${QM_SYSTEM_INI}")
file(WRITE ${CMAKE_BINARY_DIR}/etc/quillmar.ini "${QM_SYSTEM_INI}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/share/quillmar.ini)
install(FILES ${CMAKE_BINARY_DIR}/etc/quillmar.ini DESTINATION ${QM_CONFIG_DESTINATION})

# The state directory: the base directory of runs that name no other.
install(DIRECTORY DESTINATION ${QM_STATE_DESTINATION})

# ---- Debian package ----------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmar")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmar developers <quillmar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reply-chain linker for FidoNet JAM, Squish and *.MSG message bases")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmar runs after the tosser and links the replies in JAM and Squish bases\n\
and *.MSG directories to the messages they answer, by MSGID/REPLY, by the RFC\n\
ids of gated mail, or by subject. It reads the area lists of FastEcho, GEcho,\n\
areas.bbs, IMail, FMail, WaterGate, CrashMail and husky (fidoconfig).")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build names its processor (QM_DEB_ARCHITECTURE of cmake/<triplet>.cmake);
# a native build takes dpkg's.
if(QM_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QM_DEB_ARCHITECTURE})
endif()
# The programs carry their C++ runtime: the C library is all they need.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${QUILLMAR_CONFIG_DIR}/quillmar.ini\n")
# A purge removes what the program wrote into the state directory.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian_postrm.in ${CMAKE_BINARY_DIR}/debian/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles
    ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
