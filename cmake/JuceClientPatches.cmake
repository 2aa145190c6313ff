# JUCE's VST3 and LV2 plug-in clients, patched.
#
# The patches in patches/juce-7.0.5/ are unified diffs against Debian's JUCE
# 7.0.5 module sources (each says at its top what it changes and why). At
# configure time the files a client's patches name are copied from JUCE's
# modules into the build folder, with LF line endings (JUCE ships CRLF), each
# patch in turn is tried with a dry run and then applied to the copies, and the
# patched client targets compile the copies in place of JUCE's files. Any other JUCE stops
# configuring before that: the patches must be looked at again for it.

set(KORVANE_JUCE_PATCHED_VERSION "7.0.5")
set(KORVANE_JUCE_PATCH_DIR "${PROJECT_SOURCE_DIR}/patches/juce-${KORVANE_JUCE_PATCHED_VERSION}")

# The folder holding JUCE's modules, into KORVANE_JUCE_MODULES (cached).
function(korvane_find_juce_modules)
    find_path(KORVANE_JUCE_MODULES "juce_core/system/juce_StandardHeader.h"
              PATHS "${JUCE_MODULES_DIR}" /usr/share/juce/modules NO_DEFAULT_PATH)

    if(NOT KORVANE_JUCE_MODULES)
        message(FATAL_ERROR "JUCE's modules (juce_core/system/juce_StandardHeader.h) not found")
    endif()
endfunction()

# Stops configuring unless the JUCE modules found are the version the patches
# were written against.
function(korvane_check_juce_version)
    korvane_find_juce_modules()
    file(STRINGS "${KORVANE_JUCE_MODULES}/juce_core/system/juce_StandardHeader.h" lines
         REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
    set(parts "")

    foreach(name IN ITEMS MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
        string(REGEX MATCH "JUCE_${name} +([0-9]+)" found "${lines}")
        list(APPEND parts "${CMAKE_MATCH_1}")
    endforeach()

    list(JOIN parts "." version)

    if(NOT version STREQUAL KORVANE_JUCE_PATCHED_VERSION)
        message(FATAL_ERROR
            "JUCE ${version} found in ${KORVANE_JUCE_MODULES}, but the patches to JUCE's plug-in clients "
            "(${KORVANE_JUCE_PATCH_DIR}) are written for JUCE ${KORVANE_JUCE_PATCHED_VERSION} "
            "(Debian 12's juce-modules-source). Install that JUCE, or rewrite the patches for this one.")
    endif()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${KORVANE_JUCE_MODULES}/juce_core/system/juce_StandardHeader.h")
endfunction()

# The files a patch changes ("+++ b/PATH" lines), relative to the modules
# folder, into VARIABLE.
function(korvane_files_of_patch variable patch)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    list(TRANSFORM targets REPLACE "^\\+\\+\\+ b/([^\t]*).*$" "\\1")
    set(${variable} "${targets}" PARENT_SCOPE)
endfunction()

function(korvane_run_patch patch work_dir)
    execute_process(COMMAND "${KORVANE_PATCH_PROGRAM}" ${ARGN} --batch --forward --fuzz=0
                            --no-backup-if-mismatch --reject-file=- -p1 -i "${patch}"
                    WORKING_DIRECTORY "${work_dir}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${patch} does not apply to JUCE ${KORVANE_JUCE_PATCHED_VERSION} "
                            "in ${KORVANE_JUCE_MODULES} (as the patches before it leave it):\n${output}")
    endif()
endfunction()

# Copies JUCE's file RELATIVE (to the modules folder), which PATCH_NAME
# changes, to WORK/RELATIVE with LF line endings.
function(korvane_copy_juce_file work relative patch_name)
    set(original "${KORVANE_JUCE_MODULES}/${relative}")

    if(NOT EXISTS "${original}")
        message(FATAL_ERROR "${patch_name} changes ${relative}, which JUCE in ${KORVANE_JUCE_MODULES} lacks")
    endif()

    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${work}/${relative}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
endfunction()

# Applies the patches named after WORK_NAME (files in the patch folder), in
# that order, to fresh copies of the JUCE files they name, under
# ROOT/work/WORK_NAME: each after a dry run against the copies as the patches
# before it left them. The names of the patched files, relative to the modules
# folder, go to VARIABLE.
function(korvane_apply_juce_patches variable root work_name)
    find_program(KORVANE_PATCH_PROGRAM patch REQUIRED)
    set(work "${root}/work/${work_name}")
    file(REMOVE_RECURSE "${work}")
    set(patched "")

    foreach(patch_name IN LISTS ARGN)
        set(patch "${KORVANE_JUCE_PATCH_DIR}/${patch_name}")
        korvane_files_of_patch(relatives "${patch}")

        foreach(relative IN LISTS relatives)
            if(NOT relative IN_LIST patched)
                korvane_copy_juce_file("${work}" "${relative}" "${patch_name}")
                list(APPEND patched "${relative}")
            endif()
        endforeach()

        korvane_run_patch("${patch}" "${work}" --dry-run)
        korvane_run_patch("${patch}" "${work}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
    endforeach()

    set(${variable} "${patched}" PARENT_SCOPE)
endfunction()

# Copies the files patched under ROOT/work/WORK_NAME to ROOT/<their path>
# through a copy-only configure_file, which touches each only when it changes,
# so that a re-configure does not rebuild the client.
function(korvane_publish_patched_files root work_name relatives)
    foreach(relative IN LISTS relatives)
        configure_file("${root}/work/${work_name}/${relative}" "${root}/${relative}" COPYONLY)
    endforeach()
endfunction()

# Both steps above: the patches named after WORK_NAME, in order.
function(korvane_patch_juce root work_name)
    korvane_apply_juce_patches(relatives "${root}" "${work_name}" ${ARGN})
    korvane_publish_patched_files("${root}" "${work_name}" "${relatives}")
endfunction()

# Makes TARGET compile ROOT/<module>/<wrapper> (which includes CLIENT, a path
# relative to the module, from ROOT) in place of JUCE's own wrapper file, which
# is marked header-only in this directory (where the other formats' targets
# compile it to nothing anyway).
function(korvane_use_patched_wrapper target root wrapper client)
    set(module "juce_audio_plugin_client")
    set(text "// Generated by cmake/JuceClientPatches.cmake: JUCE's client, patched.\n#include \"${client}\"\n")
    file(WRITE "${root}/generated/${wrapper}" "${text}")
    configure_file("${root}/generated/${wrapper}" "${root}/${module}/${wrapper}" COPYONLY)

    set_source_files_properties("${KORVANE_JUCE_MODULES}/${module}/${wrapper}" PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${root}/${module}/${wrapper}")
endfunction()

# TARGET is the VST3 wrapper target. The patched juce_VST3Common.h is found
# ahead of JUCE's through the include path.
function(korvane_patch_juce_vst3_client target)
    set(root "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_client_patched")
    korvane_patch_juce("${root}" vst3 vst3-channel-mapping-by-reference.patch vst3-client-ardour-state-load.patch
                       vst3-client-null-context-menu.patch)
    korvane_use_patched_wrapper(${target} "${root}" juce_audio_plugin_client_VST3.cpp "VST3/juce_VST3_Wrapper.cpp")
    target_include_directories(${target} BEFORE PRIVATE "${root}")
endfunction()

# The LV2 client's patches, one concern each, in the order they apply. The
# patched client asks the plug-in for its control ports through the plug-in's
# Lv2PortHooks.h, found through TARGET's include path.
set(KORVANE_LV2_CLIENT_PATCHES
    lv2-client-1-loading-without-host-features.patch
    lv2-client-2-integer-options.patch
    lv2-client-3-version.patch
    lv2-client-4-control-ports.patch
    lv2-client-5-description-vocabulary.patch
    lv2-client-6-restored-state.patch
    lv2-client-7-editor-write-back.patch
    lv2-client-8-presets.patch)

# TARGET is the LV2 wrapper target.
function(korvane_patch_juce_lv2_client target)
    set(root "${CMAKE_CURRENT_BINARY_DIR}/juce_lv2_client_patched")
    korvane_patch_juce("${root}" lv2 ${KORVANE_LV2_CLIENT_PATCHES})
    korvane_use_patched_wrapper(${target} "${root}" juce_audio_plugin_client_LV2.cpp "LV2/juce_LV2_Client.cpp")
endfunction()
