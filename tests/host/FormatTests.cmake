# Tests of what reaches people beside the VST3: the LV2 bundle (through JUCE's
# LV2 hosting and Debian's LV2 tools), the standalone application and the
# Debian package.

if(TARGET OrisantoEQ_LV2)
    find_program(KORVANE_SERDI serdi REQUIRED)
    find_program(KORVANE_SORD_VALIDATE sord_validate REQUIRED)
    find_program(KORVANE_LV2INFO lv2info REQUIRED)

    # The LV2 vocabularies to validate against: exactly the Turtle files that
    # Debian's lv2-dev installs, whatever other LV2 bundles sit beside them.
    execute_process(COMMAND dpkg-query -L lv2-dev OUTPUT_VARIABLE lv2_dev_files RESULT_VARIABLE lv2_dev_listed)
    string(REGEX MATCHALL "/usr/lib/lv2/[^\n]*\\.ttl" lv2_vocabulary_files "${lv2_dev_files}")
    if(NOT lv2_dev_listed EQUAL 0 OR NOT lv2_vocabulary_files)
        message(FATAL_ERROR "The LV2 tests need Debian's lv2-dev (scripts/setup.sh installs it)")
    endif()
    list(SORT lv2_vocabulary_files)
    list(JOIN lv2_vocabulary_files "\n" lv2_vocabulary_lines)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/lv2-vocabulary-files.txt" "${lv2_vocabulary_lines}\n")

    korvane_add_host_test_executable(host_lv2_tests Lv2Test.cpp Lv2DescriptionTest.cpp Lv2HostFeatureSetTest.cpp)
    target_compile_definitions(host_lv2_tests PRIVATE
        KORVANE_TEST_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:OrisantoEQ_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        KORVANE_SERDI="${KORVANE_SERDI}"
        KORVANE_SORD_VALIDATE="${KORVANE_SORD_VALIDATE}"
        KORVANE_LV2INFO="${KORVANE_LV2INFO}"
        KORVANE_PROJECT_VERSION="${PROJECT_VERSION}"
        KORVANE_LV2_VOCABULARY_LIST="${CMAKE_CURRENT_BINARY_DIR}/lv2-vocabulary-files.txt")
    add_dependencies(host_lv2_tests OrisantoEQ_LV2)
    gtest_discover_tests(host_lv2_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endif()

if(TARGET OrisantoEQ_Standalone)
    find_package(X11 REQUIRED)
    korvane_add_host_test_executable(standalone_tests StandaloneTest.cpp)
    target_link_libraries(standalone_tests PRIVATE X11::X11)
    target_compile_definitions(standalone_tests PRIVATE
        KORVANE_STANDALONE_EXECUTABLE="$<TARGET_FILE:OrisantoEQ_Standalone>")
    add_dependencies(standalone_tests OrisantoEQ_Standalone)
    add_test(NAME standalone_tests
             COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:standalone_tests>)
    set_tests_properties(standalone_tests PROPERTIES TIMEOUT 180)
endif()

# Makes the package with cpack into a folder of its own and unpacks it there.
# Not in sanitized builds, whose binaries are no product.
if(KORVANE_SANITIZERS OR KORVANE_BUILD_FUZZERS)
    return()
endif()

korvane_add_host_test_executable(package_tests PackageTest.cpp)
target_compile_definitions(package_tests PRIVATE
    KORVANE_CPACK="${CMAKE_CPACK_COMMAND}"
    KORVANE_CPACK_CONFIG="${CMAKE_BINARY_DIR}/CPackConfig.cmake"
    KORVANE_TEST_HAS_LV2=$<BOOL:$<TARGET_EXISTS:OrisantoEQ_LV2>>
    KORVANE_TEST_HAS_STANDALONE=$<BOOL:$<TARGET_EXISTS:OrisantoEQ_Standalone>>)
foreach(target IN ITEMS OrisantoEQ_LV2 OrisantoEQ_Standalone)
    if(TARGET ${target})
        add_dependencies(package_tests ${target})
    endif()
endforeach()
add_test(NAME package_tests COMMAND package_tests)
set_tests_properties(package_tests PROPERTIES TIMEOUT 600 LABELS package)

# The plug-in in real hosts (Ardour 7 headless, jalv): tests/daw/.
include("${CMAKE_CURRENT_SOURCE_DIR}/../daw/DawTests.cmake")
