# tavrel_service(<target> <output_name> [ENTRIES <list macro> HEADER <header> [PREFIX <text>]])
#
# A service: a shared object with a Windows-style file name (<output_name>.dll), built with
# hidden symbols. ENTRIES: only the entries of that X-macro list of the header (found on the
# target's include path; each name after PREFIX) leave the library, through a version
# script made from the list at build time.
function(tavrel_service target output_name)
  cmake_parse_arguments(S "" "ENTRIES;HEADER;PREFIX" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${output_name}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # GCC marks some inline statics STB_GNU_UNIQUE, which keeps a service from ever being
  # unloaded; other compilers neither emit nor know the flag.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
  # Everything resolved at link time; under the sanitizers their runtime lives in the
  # executable, so its names stay open until the service is loaded.
  if(NOT (TAVREL_SANITIZE OR TAVREL_FUZZ))
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  if(S_ENTRIES)
    set(generator ${target}_export_map)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    add_executable(${generator} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ExportMap.cpp)
    target_include_directories(${generator} PRIVATE
      $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_link_libraries(${generator} PRIVATE tavrel_warnings)
    target_compile_definitions(${generator} PRIVATE TAVREL_ENTRY_HEADER="${S_HEADER}"
      TAVREL_ENTRY_LIST=${S_ENTRIES} TAVREL_ENTRY_PREFIX="${S_PREFIX}")
    set_target_properties(${generator} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
      ${CMAKE_CURRENT_BINARY_DIR})
    add_custom_command(OUTPUT ${map}
      COMMAND ${generator} > ${map}
      DEPENDS ${generator}
      COMMENT "Export map of ${output_name}.dll from its entry list")
    add_custom_target(${target}_map DEPENDS ${map})
    add_dependencies(${target} ${target}_map)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
