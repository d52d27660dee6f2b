# Install rules and the Debian package. What a desktop expects besides the
# program: the desktop entry, icons in the hicolor theme, AppStream metadata,
# the manual page, and the copyright and changelog a Debian package carries.
# Nothing else of the build is installed: the libraries are static and linked
# into the program, and no test program or benchmark has an install rule.

include(GNUInstallDirs)

# Folders made by the install are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One identifier names the desktop entry, the metadata and the icon.
set(TAVRIN_APP_ID io.github.tavrin.Tavrin)
set(TAVRIN_HOMEPAGE https://github.com/tavrin/tavrin)
set(TAVRIN_SCREENSHOT_URL https://raw.githubusercontent.com/tavrin/tavrin/main/docs/screenshot.png)
set(TAVRIN_MAINTAINER "tavrin developers <tavrin@users.noreply.github.com>")

set(TAVRIN_DATA_SOURCE ${CMAKE_SOURCE_DIR}/data)
set(TAVRIN_DATA_BINARY ${CMAKE_BINARY_DIR}/data)

# The changelog's newest entry is the release: its version must be the
# project's, and its date is the one the metadata and the manual page carry.
file(STRINGS ${TAVRIN_DATA_SOURCE}/changelog tavrin_changelog_head LIMIT_COUNT 1)
if(NOT tavrin_changelog_head MATCHES "^tavrin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/changelog must begin with an entry for ${PROJECT_VERSION}, "
                      "not: ${tavrin_changelog_head}")
endif()
file(STRINGS ${TAVRIN_DATA_SOURCE}/changelog tavrin_changelog_signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT tavrin_changelog_signature MATCHES
   ", ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "data/changelog: no date in the newest entry's signature line")
endif()
set(tavrin_day ${CMAKE_MATCH_1})
set(tavrin_year ${CMAKE_MATCH_3})
set(tavrin_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND tavrin_months ${CMAKE_MATCH_2} tavrin_month)
math(EXPR tavrin_month "${tavrin_month} + 1")
foreach(part tavrin_day tavrin_month)
  if(${part} LESS 10)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(TAVRIN_RELEASE_DATE "${tavrin_year}-${tavrin_month}-${tavrin_day}")

configure_file(${TAVRIN_DATA_SOURCE}/${TAVRIN_APP_ID}.metainfo.xml.in
               ${TAVRIN_DATA_BINARY}/${TAVRIN_APP_ID}.metainfo.xml @ONLY)
# The manual page's list of keys is written from the table the window takes
# its keys from, by a program built here that reads it.
configure_file(${TAVRIN_DATA_SOURCE}/tavrin.1.in ${TAVRIN_DATA_BINARY}/tavrin.1.configured @ONLY)
add_executable(manual_keys src/resources/ManualKeys.cpp)
target_link_libraries(manual_keys PRIVATE tavrin_resources)
add_custom_command(
  OUTPUT ${TAVRIN_DATA_BINARY}/tavrin.1
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:manual_keys> ${TAVRIN_DATA_BINARY}/tavrin.1.configured ${TAVRIN_DATA_BINARY}/tavrin.1
  DEPENDS manual_keys ${TAVRIN_DATA_BINARY}/tavrin.1.configured
  COMMENT "Writing the manual page's keys"
  VERBATIM)

find_program(TAVRIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TAVRIN_GZIP gzip REQUIRED)

# The icon is drawn on a 16-pixel grid, so the 16-pixel image is exact and the
# larger ones are the same drawing scaled.
set(TAVRIN_ICON_SVG ${CMAKE_SOURCE_DIR}/src/resources/icons/program.svg)
set(TAVRIN_ICON_SIZES 16 24 32 48 64 128 256)
set(tavrin_data_outputs)
foreach(size IN LISTS TAVRIN_ICON_SIZES)
  set(png ${TAVRIN_DATA_BINARY}/icons/${size}/${TAVRIN_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_DATA_BINARY}/icons/${size}
    COMMAND ${TAVRIN_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${TAVRIN_ICON_SVG}
    DEPENDS ${TAVRIN_ICON_SVG}
    COMMENT "Drawing the ${size}-pixel icon"
    VERBATIM)
  list(APPEND tavrin_data_outputs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Compressed without name or time stamp, so that two builds give the same bytes.
foreach(name tavrin.1 changelog)
  if(name STREQUAL "changelog")
    set(source ${TAVRIN_DATA_SOURCE}/changelog)
  else()
    set(source ${TAVRIN_DATA_BINARY}/${name})
  endif()
  add_custom_command(
    OUTPUT ${TAVRIN_DATA_BINARY}/${name}.gz
    COMMAND ${TAVRIN_GZIP} -9 -n -c ${source} > ${TAVRIN_DATA_BINARY}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND tavrin_data_outputs ${TAVRIN_DATA_BINARY}/${name}.gz)
endforeach()
add_custom_target(tavrin_data ALL DEPENDS ${tavrin_data_outputs})

install(TARGETS tavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAVRIN_DATA_SOURCE}/${TAVRIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVRIN_DATA_BINARY}/${TAVRIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TAVRIN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TAVRIN_APP_ID}.svg)
install(FILES ${TAVRIN_DATA_BINARY}/tavrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TAVRIN_DATA_SOURCE}/copyright ${TAVRIN_DATA_BINARY}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its dependencies are read from the libraries the program
# links (dpkg-shlibdeps); the one added by hand is the SVG plugin, which Qt
# loads at run time to draw the icons, so no link names it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVRIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk-space analyser for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "tavrin walks everything beneath a folder and lists the folder's entries\n\
largest first, with the room each one takes on disk: its length plus one\n\
cluster, a folder with everything beneath it, and the free space of its\n\
filesystem. It never follows links and stays on one filesystem.\n\
.\n\
Besides the window, tavrin --list writes the same listing as text or JSON\n\
for scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TAVRIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
# Open and Open Containing Folder hand entries to xdg-open; without it they
# say so, and everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
