# libvlm2Core: every source of the core's subsystem folders, compiled once and linked twice:
# the shared library the host loads (exports limited to the command table, Setup, StartPlugin)
# and a static variant the tests link so internals are reachable.
file(GLOB VLM_CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/bridge/*.cpp
  ${PROJECT_SOURCE_DIR}/mediadb/*.cpp
  ${PROJECT_SOURCE_DIR}/monitor/*.cpp
  ${PROJECT_SOURCE_DIR}/calibration/*.cpp
  ${PROJECT_SOURCE_DIR}/hostapps/*.cpp
  ${PROJECT_SOURCE_DIR}/update/*.cpp)
list(APPEND VLM_CORE_SOURCES ${VLM_PLATFORM_SOURCES})

# The substitutes the core links against, as it would against the maker's libraries.
set(VLM_CORE_LINKED PontelHelper Modra_x64 QuintFix_x64 Vosk_x64 Tarnis_x64 Scrava2_x64 Huet_x64
    Morrow Quint_x64 Brevo2_x64
    Praviel_x64 Rulo_x64)


add_library(vlm2core_objects OBJECT ${VLM_CORE_SOURCES})
target_include_directories(vlm2core_objects PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(vlm2core_objects PROPERTIES CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(vlm2core_objects PUBLIC kestrajson SQLite::SQLite3 PkgConfig::TINYXML2
                      ${CMAKE_DL_LIBS} Threads::Threads ${VLM_SYSTEM_LIBS})
foreach(lib ${VLM_CORE_LINKED})
  if(TARGET ${lib})
    target_link_libraries(vlm2core_objects PUBLIC ${lib})
  endif()
endforeach()

# The export list comes from the command table, so the two cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/bridge/commands.def VLM_COMMAND_ROWS REGEX "^VLM_COMMAND\\(")
set(VLM_EXPORT_MAP "{\n  global:\n    Setup;\n    StartPlugin;\n")
foreach(row ${VLM_COMMAND_ROWS})
  string(REGEX REPLACE "^VLM_COMMAND\\(([A-Za-z0-9_]+),.*$" "\\1" name "${row}")
  string(APPEND VLM_EXPORT_MAP "    ${name};\n")
  list(APPEND VLM_COMMAND_NAMES ${name})
endforeach()
string(APPEND VLM_EXPORT_MAP "  local:\n    *;\n};\n")
file(WRITE ${CMAKE_BINARY_DIR}/vlm2Core.map "${VLM_EXPORT_MAP}")

add_library(vlm2Core SHARED $<TARGET_OBJECTS:vlm2core_objects>)
target_link_libraries(vlm2Core PRIVATE vlm2core_objects)
set_target_properties(vlm2Core PROPERTIES OUTPUT_NAME vlm2Core BUILD_RPATH "$ORIGIN"
                      LINK_DEPENDS ${CMAKE_BINARY_DIR}/vlm2Core.map)
if(WIN32)
  vlm_windows_def(vlm2Core libvlm2Core "Setup;StartPlugin;${VLM_COMMAND_NAMES}")
  set_target_properties(vlm2Core PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VLM_EXPORTS_DIR}
                        PREFIX lib)
else()
  target_link_options(vlm2Core PRIVATE -Wl,--version-script=${CMAKE_BINARY_DIR}/vlm2Core.map)
endif()
if(NOT VLM_SANITIZE AND NOT VLM_TSAN)
  # Under the sanitizers the runtime's symbols are resolved by the program, not the library.
  target_link_options(vlm2Core PRIVATE -Wl,--no-undefined)
endif()

add_library(vlm2core_static STATIC $<TARGET_OBJECTS:vlm2core_objects>)
target_link_libraries(vlm2core_static PUBLIC vlm2core_objects)
