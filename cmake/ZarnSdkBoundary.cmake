# The boundary to a vendor SDK that is not built here: our own header and an
# import library made from our own .def, so a program binds to whatever DLL of
# that name lies beside it (the vendor's, or a stand-in in tests and the demo).
#
#   zarn_sdk_boundary(<prefix> DEF <file.def> DLL <name.dll> HEADERS FILES|DIRS <paths from top of tree>)
#
# Makes <prefix>_sdk_headers (the header alone, for the stand-in) and
# <prefix>_sdk (header + import library, for the code that calls the SDK).
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${ZARN_HOST}-dlltool REQUIRED)
endif()

function(zarn_sdk_boundary prefix)
  cmake_parse_arguments(A "" "DEF;DLL" "HEADERS" ${ARGN})
  get_filename_component(def "${A_DEF}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${A_DLL}" NAME_WE)
  set(import ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${stem}_import.a)
  add_custom_command(OUTPUT ${import}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -l ${import}
    DEPENDS ${def}
    COMMENT "Import library of ${A_DLL} from ${A_DEF}")
  add_custom_target(${prefix}_sdk_import_lib DEPENDS ${import})
  add_library(${prefix}_sdk_headers INTERFACE)
  zarn_public_headers(${prefix}_sdk_headers ${A_HEADERS})
  add_library(${prefix}_sdk INTERFACE)
  target_link_libraries(${prefix}_sdk INTERFACE ${prefix}_sdk_headers ${import})
  add_dependencies(${prefix}_sdk ${prefix}_sdk_import_lib)
endfunction()
