# Installation and the Debian package.
#
# The two drivers go into the library directory; the libraries only they
# use (the stand-in client library, the login library, the coordinator
# library) into a directory of their own below it, off the loader's default
# path: the drivers' RUNPATH is $ORIGIN/kvd7r22, so an installed driver
# finds them there and needs nothing of the build tree. An odbcinst.ini
# template with the installed paths registers both drivers:
#   odbcinst -i -d -f <datadir>/kvd7r22/odbcinst.ini
# Every rule is of one component, which is all the package holds; the list
# of installed files and the removal script that reads it are of another,
# so that a plain `cmake --install` installs them and cpack, which installs
# the package's component only, writes install_manifest_kvd7r22.txt and
# never build/install_manifest.txt (left root's by `sudo cmake --install`).
include(GNUInstallDirs)

set(KVD_DRIVER_UNICODE_NAME "Zezuzeru Oracle Unicode")
set(KVD_DRIVER_ANSI_NAME "Zezuzeru Oracle ANSI")
set(KVD_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kvd7r22)
set(KVD_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kvd7r22)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME kvd7r22)

set_target_properties(kvd7r22xw kvd7r22x PROPERTIES INSTALL_RPATH "$ORIGIN/kvd7r22")
install(TARGETS kvd7r22xw kvd7r22x LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vqlogin8 LIBRARY DESTINATION ${KVD_INSTALL_PRIVATE_LIBDIR})
# Enlistment (SQL_ATTR_ENLIST_IN_DTC) loads libtxcoord.so by name, found
# through the drivers' RUNPATH; a transaction coordinator links it and
# registers with TxcSetTransactionManager, declared in the header beside xa.h.
install(TARGETS txcoord LIBRARY DESTINATION ${KVD_INSTALL_PRIVATE_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/platform/txcoord/include/txcoord.h ${CMAKE_SOURCE_DIR}/platform/oci/include/xa.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvd7r22)
if(TARGET ocilite AND NOT KVD_USE_REAL_OCI)
  install(TARGETS ocilite LIBRARY DESTINATION ${KVD_INSTALL_PRIVATE_LIBDIR})
  file(RELATIVE_PATH _kvd_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${KVD_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(ocilite-admin PROPERTIES INSTALL_RPATH "$ORIGIN/${_kvd_bin_to_lib}")
  install(TARGETS ocilite-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The template names the drivers where they are installed: written at
# install time, so that `cmake --install --prefix P` and the package (whose
# prefix is /usr) each get their own paths. Written straight to its place
# (and listed by hand as file(INSTALL) would), never into the build tree: an
# install run as root would leave there a file cpack, run as the user, could
# not write again.
install(CODE "
  set(KVD_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(KVD_DRIVER_UNICODE_NAME \"${KVD_DRIVER_UNICODE_NAME}\")
  set(KVD_DRIVER_ANSI_NAME \"${KVD_DRIVER_ANSI_NAME}\")
  set(_kvd_to \"\${CMAKE_INSTALL_PREFIX}/${KVD_INSTALL_DATADIR}/odbcinst.ini\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_kvd_to}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/odbcinst.ini.in\" \"\$ENV{DESTDIR}\${_kvd_to}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_kvd_to}\")
")
install(FILES README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The registration functions go into every script that registers or
# unregisters the drivers.
file(READ ${CMAKE_SOURCE_DIR}/packaging/odbcreg.sh KVD_ODBCREG_FUNCTIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/odbcreg.sh)
set(_kvd_exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Last of all: the list of what this install put in place, kept beside the
# removal script that reads it (both listed in it too). Of its own
# component, so that the package holds neither.
configure_file(${CMAKE_SOURCE_DIR}/packaging/uninstall.sh.in ${CMAKE_BINARY_DIR}/packaging/uninstall.sh @ONLY
               FILE_PERMISSIONS ${_kvd_exec_perms})
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/uninstall.sh DESTINATION ${KVD_INSTALL_DATADIR} COMPONENT kvd_manifest)
# CMake writes its own list into the build tree last of all: one an earlier
# install as root (sudo) left there is root's, and its user could not write
# it again. It is removed first (the build tree is the user's), then written
# anew by whoever installs.
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    file(REMOVE \"${CMAKE_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    file(REMOVE \"${CMAKE_BINARY_DIR}/install_manifest.txt\")
  endif()
  set(_kvd_to \"\${CMAKE_INSTALL_PREFIX}/${KVD_INSTALL_DATADIR}/install_manifest.txt\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_kvd_to}\")
  list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
  string(REPLACE \";\" \"\\n\" _kvd_list \"\${CMAKE_INSTALL_MANIFEST_FILES}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_kvd_to}\")
  file(WRITE \"\$ENV{DESTDIR}\${_kvd_to}\" \"\${_kvd_list}\\n\")
" COMPONENT kvd_manifest)

# cpack -G DEB: the package installs under /usr and its maintainer scripts
# register both drivers with odbcinst after installing and unregister them
# before removal, as distribution ODBC drivers do. Its version is the one
# the drivers report (SQL_DRIVER_VER); its dependencies on shared libraries
# are computed by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME "kvd7r22")
set(CPACK_PACKAGE_VENDOR "Zezuzeru")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zezuzeru ODBC driver for Oracle (Unicode and ANSI)")
set(CPACK_PACKAGE_CONTACT "Zezuzeru ODBC maintainers <odbc@zezuzeru.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, odbcinst")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${KVD_INSTALL_PRIVATE_LIBDIR})
set(CPACK_COMPONENTS_ALL kvd7r22)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(_kvd_pkg_template "${CPACK_PACKAGING_INSTALL_PREFIX}/${KVD_INSTALL_DATADIR}/odbcinst.ini")
set(_kvd_pkg_libdir "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
foreach(_script postinst prerm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${_script}.in
                 ${CMAKE_BINARY_DIR}/packaging/debian/${_script} @ONLY
                 FILE_PERMISSIONS ${_kvd_exec_perms})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
