# vuksfx.exe: the module. Its resources (dialogs, string table, icon 100, bitmap 101 and
# the common-controls manifest) are compiled by windres from resources/vuksfx.rc.
enable_language(RC)
# The module's own code is its top (src/module: the entry point and the run sequence); the
# dialogs and the driver come from their layers' libraries.
file(GLOB VUK_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/module/*.cpp)
add_executable(vuksfx WIN32 ${VUK_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/resources/vuksfx.rc)
target_compile_options(vuksfx PRIVATE ${VUK_COMPILE_OPTIONS})
target_include_directories(vuksfx PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/resources
                           ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vuksfx PRIVATE vuk_ui comctl32 comdlg32 shell32 ole32 oleaut32
                      uuid advapi32 gdi32 user32 kernel32)
# No C runtime start-up (module_main.cpp says why); no build time in the PE header, so that
# one commit always builds the same bytes.
target_link_options(vuksfx PRIVATE -static -nostartfiles -s -Wl,--gc-sections
                    -Wl,--no-insert-timestamp -Wl,-Map=${CMAKE_BINARY_DIR}/vuksfx.map)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/vuksfx.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/vuksfx.manifest;${CMAKE_SOURCE_DIR}/resources/vuksfx.ico;${CMAKE_SOURCE_DIR}/resources/side.bmp")

# End-to-end tests of the module under Wine (label e2e; run under xvfb-run).
enable_testing()
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_BINARY_DIR}/e2e)
