# Warning flags for the project's own sources. JUCE's module sources are
# compiled inside the same targets but are not ours to keep warning-free, so
# the flags go on our files only.
set(KORVANE_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wunused -Wimplicit-fallthrough)

function(korvane_enable_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        if(path MATCHES "^${PROJECT_SOURCE_DIR}/" AND NOT path MATCHES "^${PROJECT_BINARY_DIR}/")
            set_property(SOURCE "${source}" DIRECTORY "${source_dir}" APPEND PROPERTY COMPILE_OPTIONS ${KORVANE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
