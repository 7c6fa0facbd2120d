# cmake --install build --prefix P: the programs in P/bin, the staged plug-ins folder in
# P/lib/velmora/plugins (the programs find it relative to themselves), and a desktop entry with
# the product's icon under P/share.
set(VLM_INSTALLED_PLUGINS lib/velmora/plugins)
set(VLM_INSTALLED_PROGRAMS VelMora vlm2-call)
if(TARGET vlm2-reg)
  list(APPEND VLM_INSTALLED_PROGRAMS vlm2-reg)
endif()
foreach(program ${VLM_INSTALLED_PROGRAMS})
  set_target_properties(${program} PROPERTIES
                        INSTALL_RPATH "$ORIGIN/../${VLM_INSTALLED_PLUGINS}/exports/${VLM_PLATFORM}")
endforeach()
install(TARGETS ${VLM_INSTALLED_PROGRAMS} RUNTIME DESTINATION bin)
# cmake --install builds nothing: this target builds everything the rules above and below copy
# (the programs and, through them, the staged plug-ins folder), so the README's install line
# builds it first and scripts/run.sh builds it too.
add_custom_target(vlm_installable)
add_dependencies(vlm_installable ${VLM_INSTALLED_PROGRAMS})
install(DIRECTORY ${VLM_PLUGINS}/ DESTINATION ${VLM_INSTALLED_PLUGINS} USE_SOURCE_PERMISSIONS)
install(FILES ${PROJECT_SOURCE_DIR}/ui/velmora.svg
        DESTINATION share/icons/hicolor/scalable/apps)
# The entry names the installed program by its full path, known only when installing.
install(CODE "
  set(VLM_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/VelMora\")
  configure_file(\"${PROJECT_SOURCE_DIR}/launcher/velmora.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/velmora.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/velmora.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
")
