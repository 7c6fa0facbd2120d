# The Windows form's export lists and library lookup. A DLL exports what its .def file names (or
# what is marked dllexport): visibility attributes and version scripts mean nothing to the PE
# linker, and automatic exports would also hand out the statically linked runtime. Every DLL
# links libstdc++, libgcc and winpthread statically, so no runtime DLL has to sit beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
# The static libcurl and OpenSSL need the system libraries their DLL forms would pull in.
add_compile_definitions(CURL_STATICLIB)
link_libraries(ws2_32 crypt32 bcrypt secur32 advapi32 user32)
# gcc 12 for mingw reports maybe-uninitialized inside std::optional<std::vector> moves where
# the Linux build of the same code does not.
add_compile_options(-Wno-maybe-uninitialized)
set(VLM_DEF_DIR ${CMAKE_BINARY_DIR}/exports)
file(MAKE_DIRECTORY ${VLM_DEF_DIR})

# vlm_windows_def(<target> <dll name> <names>): the DLL exports exactly names, and a delay-load
# import library (<dll name>.delay.a) is made from the same list for programs (see below).
function(vlm_windows_def target dll names)
  target_sources(${target} PRIVATE ${VLM_THREAD_EXIT_ORDER})
  set(text "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(name ${names})
    string(APPEND text "  ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${VLM_DEF_DIR}/${dll}.def CONTENT "${text}")
  target_sources(${target} PRIVATE ${VLM_DEF_DIR}/${dll}.def)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VLM_DEF_DIR}/${dll}.def)
  add_custom_command(OUTPUT ${VLM_DEF_DIR}/${dll}.delay.a
                     COMMAND ${VLM_MINGW_HOST}-dlltool -d ${VLM_DEF_DIR}/${dll}.def -D ${dll}.dll
                             -y ${VLM_DEF_DIR}/${dll}.delay.a
                     DEPENDS ${VLM_DEF_DIR}/${dll}.def VERBATIM)
  add_custom_target(${target}_delay DEPENDS ${VLM_DEF_DIR}/${dll}.delay.a)
endfunction()

# A substitute's exports are the functions its header in platform/ declares (every line that
# opens with a return type and a name followed by '('); a library without such a header marks
# its exports dllexport itself (libvlmdevices). DLLs land in the exports folder.
set(VLM_THREAD_EXIT_ORDER ${PROJECT_SOURCE_DIR}/platform/win32/thread_exit/thread_exit_order.cpp)
function(vlm_windows_library target output)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VLM_EXPORTS_DIR})
  target_sources(${target} PRIVATE ${VLM_THREAD_EXIT_ORDER})
  target_link_libraries(${target} PRIVATE vlm_substitute_common)
  string(REGEX REPLACE "^lib" "" bare ${output})
  set(header "")
  foreach(candidate ${output} ${bare})
    if(EXISTS ${PROJECT_SOURCE_DIR}/platform/${candidate}.h)
      set(header ${PROJECT_SOURCE_DIR}/platform/${candidate}.h)
      break()
    endif()
  endforeach()
  if(NOT header)
    return()
  endif()
  file(STRINGS ${header} lines REGEX "^[A-Za-z_][A-Za-z0-9_]*[ *].*[ *]?[A-Za-z_][A-Za-z0-9_]*\\(")
  set(names)
  foreach(line ${lines})
    if(line MATCHES "^(typedef|return|enum|struct|static|inline|#)")
      continue()
    endif()
    if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  vlm_windows_def(${target} ${output} "${names}")
endfunction()

# Version scripts and --exclude-libs are ELF linker options: dropped from every substitute.
function(vlm_windows_drop_elf_options)
  get_property(targets GLOBAL PROPERTY VLM_SUBSTITUTES)
  foreach(target ${targets})
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(FILTER options EXCLUDE REGEX "version-script|exclude-libs")
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
  endforeach()
endfunction()

# vlm_windows_program(<program> <substitute targets>...): the program links those DLLs by delay
# load instead of at start, and a load hook (platform/win32/library_folder.cpp) finds them in the
# layout's exports folder beside the program, so no PATH entry is needed. The loader then knows
# each DLL by name, so the core loaded later from the data root shares the same copy.
function(vlm_windows_program program)
  get_target_property(linked ${program} LINK_LIBRARIES)
  foreach(target ${ARGN})
    list(REMOVE_ITEM linked ${target})
    get_target_property(output ${target} OUTPUT_NAME)
    list(APPEND linked ${VLM_DEF_DIR}/${output}.delay.a)
    add_dependencies(${program} ${target} ${target}_delay)
  endforeach()
  set_target_properties(${program} PROPERTIES LINK_LIBRARIES "${linked}")
  target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/delay_load/library_folder.cpp)
  target_link_libraries(${program} PRIVATE delayimp)
  foreach(target ${ARGN})
    target_include_directories(${program} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()
