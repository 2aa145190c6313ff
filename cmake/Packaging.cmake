# The Debian package: what the build made, where a Debian system looks for it.
#
#   /usr/lib/vst3/Korvane Orisanto EQ.vst3     the VST3 bundle
#   /usr/lib/lv2/Korvane Orisanto EQ.lv2       the LV2 bundle (when built)
#   /usr/bin/korvane-orisanto-eq               the standalone application (when built)
#   /usr/share/applications/...desktop         its menu entry
#
# `cmake --build build --target korvane_package` (or scripts/package.sh)
# writes build/package/korvane-orisanto-eq_<version>_<arch>.deb. Its Depends
# line is what dpkg-shlibdeps finds for the libraries the binaries link, plus
# the font the editor draws its text with.

set(KORVANE_PACKAGE_NAME korvane-orisanto-eq)
set(KORVANE_PACKAGE_COMPONENT korvane)
set(KORVANE_PACKAGE_DIR "${CMAKE_BINARY_DIR}/package")

# Installing copies what was built and builds nothing: the package is made
# from the plug-in targets alone, not from everything the project builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(packaged_targets OrisantoEQ_VST3)

get_target_property(KORVANE_PRODUCT_NAME OrisantoEQ JUCE_PRODUCT_NAME)

# Strips an installed binary when the package asks for stripped files
# (CPACK_STRIP_FILES), which install(DIRECTORY) and install(PROGRAMS) leave as they are.
function(korvane_install_strip relative_path)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${relative_path}\"
                                      COMMAND_ERROR_IS_FATAL ANY)
                  endif()"
            COMPONENT ${KORVANE_PACKAGE_COMPONENT})
endfunction()

# A bundle is a directory that JUCE lays out; it is installed whole.
# `module` is the binary's path inside it.
function(korvane_install_bundle target destination module)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${destination}" USE_SOURCE_PERMISSIONS
            COMPONENT ${KORVANE_PACKAGE_COMPONENT})
    korvane_install_strip("${destination}/${module}")
endfunction()

korvane_install_bundle(OrisantoEQ_VST3 lib/vst3
    "${KORVANE_PRODUCT_NAME}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/${KORVANE_PRODUCT_NAME}.so")

if(TARGET OrisantoEQ_LV2)
    korvane_install_bundle(OrisantoEQ_LV2 lib/lv2 "${KORVANE_PRODUCT_NAME}.lv2/$<TARGET_FILE_NAME:OrisantoEQ_LV2>")
    list(APPEND packaged_targets OrisantoEQ_LV2)
endif()

if(TARGET OrisantoEQ_Standalone)
    install(PROGRAMS "$<TARGET_FILE:OrisantoEQ_Standalone>" DESTINATION bin RENAME ${KORVANE_PACKAGE_NAME}
            COMPONENT ${KORVANE_PACKAGE_COMPONENT})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/${KORVANE_PACKAGE_NAME}.desktop" DESTINATION share/applications
            COMPONENT ${KORVANE_PACKAGE_COMPONENT})
    korvane_install_strip("bin/${KORVANE_PACKAGE_NAME}")
    list(APPEND packaged_targets OrisantoEQ_Standalone)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane <packages@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo four-band equaliser with a drive stage in every band")
set(contents "the VST3 plug-in")
if(TARGET OrisantoEQ_LV2)
    string(APPEND contents ", the LV2 plug-in")
endif()
if(TARGET OrisantoEQ_Standalone)
    string(APPEND contents "\nand a standalone application (korvane-orisanto-eq) that plays live\ninput through the equaliser")
endif()
# One string: a semicolon would split it into a list.
set(CPACK_PACKAGE_DESCRIPTION "Korvane Orisanto EQ lifts each of four bands (Bass, Low mid, High mid,
Treble) out of the signal, drives a share of it through one of four models
and brings it to its level, then a low cut and a high cut follow.
This package holds ${contents}.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${KORVANE_PACKAGE_COMPONENT};/")
set(CPACK_PACKAGE_DIRECTORY "${KORVANE_PACKAGE_DIR}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack names the build machine's architecture; a cross build packages for the
# architecture it builds for (aarch64-linux-gnu is Debian's arm64).
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor asks for "Liberation Sans" by name; nothing links it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
if(KORVANE_STANDALONE_JACK)
    # The standalone application opens JACK at run time when it is there.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd")
endif()

include(CPack)

add_custom_target(korvane_package
    COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    COMMENT "Making the Debian package in ${KORVANE_PACKAGE_DIR}"
    USES_TERMINAL
    VERBATIM)
add_dependencies(korvane_package ${packaged_targets})
