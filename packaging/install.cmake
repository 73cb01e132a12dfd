# Installing the console as Linux software: the programs in bin, their manual
# pages, the desktop menu entry and its icon, the examples and the package's
# own documents in share/doc/zendro; and a Debian package of all of it, made by
# CPack (cmake --build build --target package).
include(GNUInstallDirs)

set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGE_PROGRAMS rcu2sim trackfeed)
if(TARGET zendro)
  list(PREPEND PACKAGE_PROGRAMS zendro)
endif()
install(TARGETS ${PACKAGE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The installed programs, their window module and the code in them get the
# hardening Debian builds with: checked string and memory calls, and
# relocations read-only from start.
if(NOT ZENDRO_SANITIZE AND NOT ZENDRO_FUZZ)
  foreach(target IN LISTS PACKAGE_PROGRAMS ITEMS zendro_core zendro_orbit zendro_loop zendro_widgets)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    endif()
  endforeach()
  foreach(target IN LISTS PACKAGE_PROGRAMS ITEMS zendro_window)
    if(TARGET ${target})
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endforeach()
endif()

# Debian keeps manual pages and changelogs compressed, without a time stamp in
# the gzip header so that the package is the same from build to build.
find_program(GZIP gzip REQUIRED)
set(GZIPPED "")
function(package_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND GZIPPED ${output})
  set(GZIPPED ${GZIPPED} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
foreach(program IN LISTS PACKAGE_PROGRAMS)
  package_gzip(${CMAKE_SOURCE_DIR}/man/${program}.1 ${CMAKE_BINARY_DIR}/packaging/${program}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The changelog's newest entry must name the version being built.
file(STRINGS ${PACKAGING_DIR}/changelog CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT CHANGELOG_TOP MATCHES "^zendro \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}: ${CHANGELOG_TOP}")
endif()
package_gzip(${PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(package_files ALL DEPENDS ${GZIPPED})

install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${PACKAGING_DIR}/copyright ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's pictures and pages beside it, so that they show where it is installed.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png" PATTERN "*.md")
# Every file of examples/, so that a new example is installed without a change here.
file(GLOB PACKAGE_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
install(FILES ${PACKAGE_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(TARGET zendro)
  install(FILES ${PACKAGING_DIR}/zendro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  file(GLOB PACKAGE_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/zendro-*.png)
  foreach(icon IN LISTS PACKAGE_ICONS)
    string(REGEX REPLACE ".*zendro-([0-9]+)\\.png$" "\\1" size ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME zendro.png)
  endforeach()
endif()

# The Debian package. Its dependencies on shared libraries come from
# dpkg-shlibdeps; the fonts and the toolkit's display plugins are what the
# console needs at run time beyond them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zendro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zendro developers <zendro@zendro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console of a satellite ground station")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zendro drives the antenna rotator, the transceiver's RF switching and the
antenna polarisation of a small satellite ground station through the
station's RCU2 controller unit on a serial line. It follows the satellite
that the tracking program reports on a local socket, keeps a daily dBase
journal of the station's values and reports chosen values to web servers.

The package also holds rcu2sim, which stands in for the RCU2, and
trackfeed, which sends the console tracking records of real satellites
predicted from their element sets, or of simulated passes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package's test: built, unpacked, checked; installed and removed on a CI
# machine only (see tests/test_package.py).
if(TARGET zendro)
  add_test(NAME package
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/test_package.py --build-dir ${CMAKE_BINARY_DIR} -v)
  set_tests_properties(package PROPERTIES TIMEOUT 300 LABELS package)
endif()
