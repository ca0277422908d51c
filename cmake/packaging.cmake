# Linux installation (programs, desktop entry, icons, AppStream metainfo) and
# the Debian package made from it.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

# One place for the names a desktop shows.
set(LUNVEXA_APP_ID org.lunvexa.Lunvexa)
set(LUNVEXA_DISPLAY_NAME Lunvexa)

install(TARGETS ${LUNVEXA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_dir ${CMAKE_BINARY_DIR}/packaging/icons)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/lunvexa.png)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/icon_png.py
          ${PROJECT_SOURCE_DIR}/app/make_icon.py ${icon_dir} ${icon_sizes}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/icon_png.py ${PROJECT_SOURCE_DIR}/app/make_icon.py
  COMMENT "Drawing the desktop icons")
add_custom_target(lunvexa_desktop_icons ALL DEPENDS ${icon_files})

set(LUNVEXA_PROVIDED_BINARIES "")
foreach(program IN LISTS LUNVEXA_PROGRAMS)
  string(APPEND LUNVEXA_PROVIDED_BINARIES "    <binary>${program}</binary>\n")
endforeach()
# The metainfo's releases come from the package's changelog.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/changelog_releases.py ${changelog}
  OUTPUT_VARIABLE LUNVEXA_RELEASES COMMAND_ERROR_IS_FATAL ANY)

set(desktop_file ${CMAKE_BINARY_DIR}/packaging/${LUNVEXA_APP_ID}.desktop)
set(metainfo_file ${CMAKE_BINARY_DIR}/packaging/${LUNVEXA_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/lunvexa.desktop.in ${desktop_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/lunvexa.metainfo.xml.in ${metainfo_file} @ONLY)
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS icon_sizes)
  install(FILES ${icon_dir}/${size}x${size}/apps/lunvexa.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/lunvexa)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND gzip -9n < ${changelog} > ${changelog_gz}
  DEPENDS ${changelog}
  COMMENT "Compressing the changelog")
set(manual_files)
set(LUNVEXA_MANUAL_NAME_lunvexa "turn a netdisk share address into the download address of its file")
set(LUNVEXA_MANUAL_NAME_lunvexa-get "download an address or a netdisk share over several connections")
set(LUNVEXA_MANUAL_NAME_lunvexa-resolve "print the download addresses of netdisk shares")
find_program(HELP2MAN help2man)
if(HELP2MAN)
  # The manual pages are the programs' own --help and --version.
  foreach(program IN LISTS LUNVEXA_PROGRAMS)
    set(page ${CMAKE_BINARY_DIR}/packaging/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
      COMMAND ${HELP2MAN} --no-info --section=1 --no-discard-stderr
              "--name=${LUNVEXA_MANUAL_NAME_${program}}" --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/command_line/help_texts.cpp
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND manual_files ${page}.gz)
  endforeach()
  install(FILES ${manual_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man is missing: no manual pages (tools/setup.sh installs it)")
endif()
add_custom_target(lunvexa_package_documents ALL DEPENDS ${changelog_gz} ${manual_files})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lunvexa)
set(CPACK_PACKAGE_VENDOR "Lunvexa developers")
set(CPACK_PACKAGE_CONTACT "Lunvexa developers <maintainers@lunvexa.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a netdisk share address into the file's download address")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Paste the share address of a file published on the netdisk service and"
  "Lunvexa shows the file's real download address, ready to copy."
  "lunvexa-get downloads an address over several connections from a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps names the packages of the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Chinese font every caption is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_STRIP_FILES ON)
include(CPack)

if(LUNVEXA_RELEASE)
  list(TRANSFORM LUNVEXA_PROGRAMS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE built_programs)
  add_test(NAME release_package
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/check_deb.py
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${LUNVEXA_APP_ID} ${built_programs})
  set_tests_properties(release_package PROPERTIES LABELS package TIMEOUT 600)
endif()
