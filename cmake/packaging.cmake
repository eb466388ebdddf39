# Installation layout and the Debian package for a site box:
#   cmake --build build --target package     (cpack -G DEB in build/)
# Every destination is relative to the prefix (/usr in the package), so an
# install into another prefix never writes into the system's folders.
include(GNUInstallDirs)

set(VEL_PACKAGE_MAINTAINER "VEL developers <vel@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

install(TARGETS vel velsim RUNTIME DESTINATION bin)
install(TARGETS veld RUNTIME DESTINATION sbin)
if(TARGET velfw)
  install(TARGETS velfw RUNTIME DESTINATION bin)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/VEL-pass.wav DESTINATION share/vel)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vel.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vel.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/veld.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-vel-radio.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vel.sysusers DESTINATION lib/sysusers.d RENAME vel.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION share/doc/vel)

# Manual pages and the changelog go compressed, reproducibly (no name or time
# in the gzip header).
set(vel_gz_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${vel_gz_dir}/changelog @ONLY)
set(vel_man_pages vel.1 veld.8 velsim.1)
if(TARGET velfw AND EXISTS ${PROJECT_SOURCE_DIR}/packaging/man/velfw.1)
  list(APPEND vel_man_pages velfw.1)
endif()
set(vel_gz_files)
foreach(page IN LISTS vel_man_pages)
  add_custom_command(OUTPUT ${vel_gz_dir}/${page}.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${vel_gz_dir}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page} VERBATIM)
  list(APPEND vel_gz_files ${vel_gz_dir}/${page}.gz)
  string(REGEX MATCH "[0-9]+$" section ${page})
  install(FILES ${vel_gz_dir}/${page}.gz DESTINATION share/man/man${section})
endforeach()
add_custom_command(OUTPUT ${vel_gz_dir}/changelog.gz
  COMMAND gzip -9nc ${vel_gz_dir}/changelog > ${vel_gz_dir}/changelog.gz
  DEPENDS ${vel_gz_dir}/changelog VERBATIM)
list(APPEND vel_gz_files ${vel_gz_dir}/changelog.gz)
install(FILES ${vel_gz_dir}/changelog.gz DESTINATION share/doc/vel)
add_custom_target(vel_package_docs ALL DEPENDS ${vel_gz_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gateway server for a site of solar micro-inverters")
# The summary above is the first line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VEL reads the USB radio that a site's inverters report to, keeps a live\n"
    "table of the inverters with the site's output and the day's energy,\n"
    "writes logs and forwards the radio's lines over TCP.\n"
    "\n"
    "The package holds the window program vel, the service veld with its\n"
    "systemd unit, a udev rule for the radio and the system user vel, and\n"
    "the site simulator velsim for field tests.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "alsa-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
