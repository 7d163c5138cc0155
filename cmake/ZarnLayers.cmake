# Layers point down, and the compiler enforces it: no folder of the tree is on
# the include path of every target. Each library gets an include root of its own
# in the build tree holding links to its public folders (or single headers)
# under their paths from the top of the tree, so sources still write
# "Util/LogWriter.h". The root is PUBLIC: a target sees the folders of the
# libraries it links, and a header of a layer above does not compile.

# zarn_public_headers(<target> [PRIVATE] [DIRS <folder>...] [FILES <header>...])
# Folders and headers are paths from the top of the tree. PRIVATE: for the
# target's own sources only (test programs and their helper headers).
function(zarn_public_headers target)
  cmake_parse_arguments(A "PRIVATE" "" "DIRS;FILES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/inc/${target})
  foreach(path IN LISTS A_DIRS A_FILES)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "zarn_public_headers(${target}): ${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    # A folder linked whole by an earlier configure would take the new link
    # into the source tree: drop such a stale link first.
    file(RELATIVE_PATH below ${root} ${parent})
    set(dir ${root})
    string(REPLACE "/" ";" parts "${below}")
    foreach(part IN LISTS parts)
      set(dir ${dir}/${part})
      if(IS_SYMLINK ${dir})
        file(REMOVE ${dir})
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(A_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
