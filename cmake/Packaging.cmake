# Install rules (cmake --install build) and the Debian package (cpack -G DEB in the build folder).
# Plug-ins go where Linux hosts look for them: lib/vst3 and lib/lv2 under the prefix.
include(GNUInstallDirs)

# The standalone's binary is named for the menu ("ZevarAver FM"); on the command line it is zevaraver-fm.
install(PROGRAMS "$<TARGET_FILE:ZevarAverFM_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME zevaraver-fm)
install(TARGETS zevaraver-render zevaraver-patch RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:ZevarAverFM_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/vst3" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:ZevarAverFM_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2" USE_SOURCE_PERMISSIONS)

install(FILES resources/zevaraver-fm.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size IN LISTS ZEVARAVER_ICON_SIZES)
    install(FILES "${ZEVARAVER_ICON_DIR}/zevaraver-fm-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME zevaraver-fm.png)
endforeach()
# The embedded fonts' licence travels with the program.
file(GLOB ZEVARAVER_FONT_LICENCES "${ZEVARAVER_FONT_DIR}/*-OFL.txt")
install(FILES ${ZEVARAVER_FONT_LICENCES} DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zevaraver-fm)
set(CPACK_PACKAGE_VENDOR ZevarAver)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YM2612 FM synthesiser: standalone, VST3 and LV2")
set(CPACK_PACKAGE_DESCRIPTION
    "ZevarAver FM plays the four-operator FM chip of the Mega Drive, emulated sample by sample, as a\n"
    "standalone application and as VST3 and LV2 instrument plug-ins, with a render tool for MIDI files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZevarAver <fm@zevaraver.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
