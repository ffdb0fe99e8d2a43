# What `cmake --install` puts beside the programs (their install rules stand
# with their targets). The programs find share/webloom from their own folder.
set(WEBLOOM_SHARE ${CMAKE_INSTALL_DATADIR}/webloom)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/lang/ DESTINATION ${WEBLOOM_SHARE}/lang)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION ${WEBLOOM_SHARE}/guide)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo-site/
        DESTINATION ${WEBLOOM_SHARE}/examples/demo-site)

if(WEBLOOM_DESKTOP)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/webloom.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/webloom-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME webloom.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/webloom.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages are installed compressed, as Debian expects them.
set(pages webloom.1)
if(WEBLOOM_DESKTOP)
  list(APPEND pages webloom-desktop.1)
endif()
foreach(page ${pages})
  set(src ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${src} ${gz}
    DEPENDS ${src} VERBATIM)
  list(APPEND man_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/webloom.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME webloom)
