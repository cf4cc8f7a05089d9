# Puts Norrick where a Linux desktop expects it (`cmake --install`) and packs the same tree as a
# Debian package (`cpack -G DEB` in the build folder).
#
# One name ties the desktop together: the executable, the desktop entry (norrick.desktop), the icon
# and the window's WM_CLASS are all "norrick". The AppStream component takes the reverse-domain id
# of the project's mail domain and points at the desktop entry.
include(GNUInstallDirs)

set(NORRICK_APP_NAME norrick)
set(NORRICK_METAINFO_ID invalid.example.norrick)
set(NORRICK_MAINTAINER "Norrick developers <norrick@example.invalid>")
set(NORRICK_ICON_SIZES 32 64 128 256)  # the 32 x 32 recipe and whole multiples of it

set(packaging_source ${CMAKE_CURRENT_LIST_DIR})
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
set(packaging_outputs)

find_program(GZIP_PROGRAM gzip REQUIRED)

# gzip_at_build_time(SOURCE OUTPUT): gzip without name or time stamp, so the package is reproducible.
function(gzip_at_build_time source output)
  get_filename_component(plain ${output} NAME_WLE)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${plain}
    COMMAND ${GZIP_PROGRAM} -9nf ${folder}/${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# The icon theme: every size drawn by the program's own icon recipe, at build time.
add_executable(make-icons ${packaging_source}/make-icons.cpp)
target_compile_options(make-icons PRIVATE ${NORRICK_WARNINGS})
target_link_libraries(make-icons PRIVATE norrick_core)
set_target_properties(make-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${packaging_build})

set(icon_theme ${packaging_build}/icons/hicolor)
set(icon_files)
foreach(size ${NORRICK_ICON_SIZES})
  list(APPEND icon_files ${icon_theme}/${size}x${size}/apps/${NORRICK_APP_NAME}.png)
  install(FILES ${icon_theme}/${size}x${size}/apps/${NORRICK_APP_NAME}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# In a sanitizer build, leak checking at exit would fail the build over allocations of no concern.
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:make-icons> ${icon_theme} ${NORRICK_APP_NAME} ${NORRICK_ICON_SIZES}
  DEPENDS make-icons
  VERBATIM)
list(APPEND packaging_outputs ${icon_files})

gzip_at_build_time(${packaging_source}/norrick.1 ${packaging_build}/man/norrick.1.gz)
gzip_at_build_time(${packaging_source}/debian/changelog ${packaging_build}/doc/changelog.gz)
list(APPEND packaging_outputs ${packaging_build}/man/norrick.1.gz ${packaging_build}/doc/changelog.gz)
add_custom_target(norrick_packaging_files ALL DEPENDS ${packaging_outputs})

if(TARGET norrick)
  install(TARGETS norrick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${packaging_source}/norrick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_source}/${NORRICK_METAINFO_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_build}/man/norrick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_source}/debian/copyright ${packaging_build}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${NORRICK_APP_NAME})

# The Debian package. Its dependencies on shared libraries are computed by dpkg-shlibdeps; what the
# program loads at run time on its own is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NORRICK_APP_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norrick developers")
set(CPACK_PACKAGE_CONTACT ${NORRICK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cart machine with three decks for broadcast")
# Debian wants the long description in lines of under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Norrick is a cart machine for broadcast studios: one window with three"
  "playback decks. Each deck takes a WAV file, plays, stops, rewinds and clears"
  "it, and shows the file's name, a status lamp and a progress gauge. Chain"
  "boxes link the decks back to back without a gap."
  "."
  "It plays on the desktop's default sound output, or through a JACK server"
  "where one is running.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NORRICK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for its font by name and lays its decks out on that font's 13-pixel line; dpkg-shlibdeps
# cannot see that, so it is named here (and merged with the computed list).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# ALSA's default device reaches PulseAudio and PipeWire through these plugins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
