# Installation under any prefix and the Debian package. Included from the top CMakeLists after the
# programs are defined, so a program that is not built yet is simply left out.

include(GNUInstallDirs)
# Documentation goes where Debian expects it, share/doc/<package> with the copyright file there,
# rather than GNUInstallDirs' default folder named after the project (Quorvane). A folder chosen by
# the user stays.
if(CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane" CACHE PATH "documentation root (DATAROOTDIR/doc/quorvane)" FORCE)
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane")
  set(CMAKE_INSTALL_FULL_DOCDIR "${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/quorvane")
endif()

# The programs find their resources in ../share/quorvane beside their own folder, so the data
# folder must stay the sibling "share" of the program folder, whatever the prefix.
get_filename_component(quorvane_bin_parent "${CMAKE_INSTALL_FULL_BINDIR}" DIRECTORY)
if(NOT CMAKE_INSTALL_FULL_DATADIR STREQUAL "${quorvane_bin_parent}/share")
  message(FATAL_ERROR "The programs look for their resources in ../share/quorvane beside their own folder: "
    "CMAKE_INSTALL_DATADIR (${CMAKE_INSTALL_FULL_DATADIR}) must be ${quorvane_bin_parent}/share.")
endif()

# The Debian changelog is the one place for the release date and the maintainer; its newest entry
# must name the version of project().
set(QUORVANE_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVANE_CHANGELOG})
file(STRINGS ${QUORVANE_CHANGELOG} quorvane_changelog_head LIMIT_COUNT 1)
if(NOT quorvane_changelog_head MATCHES "^quorvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog must start with an entry for version ${PROJECT_VERSION}, "
    "the version of project(); it starts with: ${quorvane_changelog_head}")
endif()
file(STRINGS ${QUORVANE_CHANGELOG} quorvane_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT quorvane_changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry lacks a trailer line \" -- Name <address>  <RFC 5322 date>\"")
endif()
set(QUORVANE_MAINTAINER "${CMAKE_MATCH_1}")
set(quorvane_day "${CMAKE_MATCH_2}")
set(quorvane_month_name "${CMAKE_MATCH_3}")
set(quorvane_year "${CMAKE_MATCH_4}")
set(quorvane_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND quorvane_months "${quorvane_month_name}" quorvane_month)
math(EXPR quorvane_month "${quorvane_month} + 1")
if(quorvane_month LESS 1)
  message(FATAL_ERROR "packaging/changelog: unknown month in \"${quorvane_changelog_trailer}\"")
endif()
string(REGEX REPLACE "^(.)$" "0\\1" quorvane_month "${quorvane_month}")
string(REGEX REPLACE "^(.)$" "0\\1" quorvane_day "${quorvane_day}")
set(QUORVANE_RELEASE_DATE "${quorvane_year}-${quorvane_month}-${quorvane_day}")

# AppStream wants screenshots at a public web address. docs/screenshot.png (the README's) is what
# that address must serve; until it is published the metainfo carries no screenshot rather than
# an address that leads nowhere (cmake/Metainfo.cmake).
set(QUORVANE_SCREENSHOT_URL "" CACHE STRING "https address of docs/screenshot.png for the AppStream metainfo")

set(quorvane_generated ${PROJECT_BINARY_DIR}/packaging)
set(QUORVANE_ICON_SIZES 16 24 32 48 64 128 256)
set(quorvane_generated_files)

# Installs a program into bin/. A stripped install (cmake --install --strip, and the package)
# also drops the compiler's .comment and .note sections, as Debian's own packaging tools do.
function(quorvane_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(folder "${CMAKE_INSTALL_BINDIR}")
  else()
    set(folder "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}${folder}/$<TARGET_FILE_NAME:${target}>\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endfunction()

# Fills in a text file and compresses it at build time: man pages and the changelog.
function(quorvane_gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} -DVERSION=${PROJECT_VERSION}
            -DRELEASE_DATE=${QUORVANE_RELEASE_DATE} -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    COMMENT "Generating ${output}" VERBATIM)
  set(quorvane_generated_files ${quorvane_generated_files} ${output} PARENT_SCOPE)
endfunction()

# The Debian copyright file in the machine-readable format, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE quorvane_license)
string(REGEX REPLACE "^.*(Permission is hereby granted)" "\\1" quorvane_license "${quorvane_license}")
string(STRIP "${quorvane_license}" quorvane_license)
string(REGEX REPLACE "\n\n" "\n.\n" quorvane_license "${quorvane_license}")
string(REGEX REPLACE "\n" "\n " quorvane_license "${quorvane_license}")
file(CONFIGURE OUTPUT ${quorvane_generated}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvane
Upstream-Contact: ${QUORVANE_MAINTAINER}

Files: *
Copyright: 2026 The Quorvane developers
License: Expat

License: Expat
 ${quorvane_license}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

quorvane_gzip_file(${QUORVANE_CHANGELOG} ${quorvane_generated}/changelog.gz)

install(FILES ${QUORVANE_RESOURCE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane)
install(FILES ${quorvane_generated}/copyright ${quorvane_generated}/changelog.gz ${PROJECT_SOURCE_DIR}/docs/hardware.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET quorvane-convert)
  quorvane_install_program(quorvane-convert)
  quorvane_gzip_file(${PROJECT_SOURCE_DIR}/data/man/quorvane-convert.1.in ${quorvane_generated}/quorvane-convert.1.gz)
  install(FILES ${quorvane_generated}/quorvane-convert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET quorvane)
  set(quorvane_icon ${PROJECT_SOURCE_DIR}/data/org.quorvane.Quorvane.svg)
  if(NOT EXISTS ${quorvane_icon})
    message(FATAL_ERROR "The application icon ${quorvane_icon} is missing.")
  endif()
  quorvane_install_program(quorvane)
  quorvane_gzip_file(${PROJECT_SOURCE_DIR}/data/man/quorvane.1.in ${quorvane_generated}/quorvane.1.gz)
  install(FILES ${quorvane_generated}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/data/org.quorvane.Quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${quorvane_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Fixed sizes beside the SVG: the icon theme specification asks for at least 48x48, and panels,
  # docks and GTK without an SVG loader only use these. Rendered with Qt Svg, as the window draws it.
  find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
  add_executable(quorvane_render_icon ${PROJECT_SOURCE_DIR}/packaging/RenderIcon.cpp)
  target_link_libraries(quorvane_render_icon PRIVATE Qt6::Gui Qt6::Svg)
  quorvane_warnings(quorvane_render_icon)
  foreach(size IN LISTS QUORVANE_ICON_SIZES)
    set(png ${quorvane_generated}/icons/${size}x${size}/org.quorvane.Quorvane.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvane_generated}/icons/${size}x${size}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:quorvane_render_icon> ${quorvane_icon} ${png} ${size}
      DEPENDS ${quorvane_icon} quorvane_render_icon
      COMMENT "Rendering the icon at ${size}x${size}" VERBATIM)
    list(APPEND quorvane_generated_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()

  add_custom_command(OUTPUT ${quorvane_generated}/org.quorvane.Quorvane.metainfo.xml
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/data/org.quorvane.Quorvane.metainfo.xml.in
            -DOUTPUT=${quorvane_generated}/org.quorvane.Quorvane.metainfo.xml -DVERSION=${PROJECT_VERSION}
            -DRELEASE_DATE=${QUORVANE_RELEASE_DATE} -DSCREENSHOT_URL=${QUORVANE_SCREENSHOT_URL}
            -P ${PROJECT_SOURCE_DIR}/cmake/Metainfo.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/data/org.quorvane.Quorvane.metainfo.xml.in ${PROJECT_SOURCE_DIR}/cmake/Metainfo.cmake
    COMMENT "Generating the AppStream metainfo" VERBATIM)
  list(APPEND quorvane_generated_files ${quorvane_generated}/org.quorvane.Quorvane.metainfo.xml)
  install(FILES ${quorvane_generated}/org.quorvane.Quorvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

add_custom_target(quorvane_install_files ALL DEPENDS ${quorvane_generated_files})

# The Debian package: `cpack -G DEB` in the build tree, or scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# packaging/description.txt: the synopsis on its first line, the extended description below it.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt quorvane_description)
string(FIND "${quorvane_description}" "\n" quorvane_line_end)
string(SUBSTRING "${quorvane_description}" 0 ${quorvane_line_end} CPACK_PACKAGE_DESCRIPTION_SUMMARY)
math(EXPR quorvane_line_end "${quorvane_line_end} + 1")
string(SUBSTRING "${quorvane_description}" ${quorvane_line_end} -1 quorvane_description)
string(STRIP "${quorvane_description}" CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime libraries come from dpkg-shlibdeps. What it cannot see is named here: Qt loads its
# platform plugins and the SVG icon engine (the window's icon) at run time, without linking them,
# and the window falls back to xdg-open to show an export when no file manager answers on D-Bus.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET quorvane)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
endif()
include(CPack)
