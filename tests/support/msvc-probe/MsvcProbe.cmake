# A probe plays a vendor's side of a binary boundary the way vendors build
# their DLLs: clang in MSVC mode (MSVC vtables, MSVC-decorated names, the
# Windows calling conventions), linked by lld-link with no C or C++ runtime.
# Each probe is built for both targets: x86_64 runs under wine64 against the
# mingw-built programs, i686 proves the shipped target's side compiles and links.
#
#   zarn_msvc_probe(<name> SOURCES <files> [HEADERS <targets>] [OUTPUT_NAME <file.dll>]
#                   [DEF <file.def>] [IMPORTS <file.def>...] [WINDOWS_HEADERS])
#
# HEADERS: header-only targets whose include roots the sources use (the
# boundary headers, e.g. <prefix>_sdk_headers). DEF: names to export besides
# __declspec(dllexport). IMPORTS: .def files of DLLs the probe calls ("<ARCH>"
# in a path stands for x86_64 or i686).
# WINDOWS_HEADERS: for boundary headers that include <windows.h>: mingw-w64's
# Windows headers, which want a GNU-compatible compiler and its _X86_ on i686.
# The x86_64 DLL lands in <build>/msvc-probe/x86_64/<name>/, the i686 one in
# <build>/msvc-probe/i686/<name>/; tests find the folder through the target
# property MSVC_PROBE_DIR.
find_program(ZARN_CLANG NAMES clang clang-14 REQUIRED)
find_program(ZARN_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(ZARN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(ZARN_MSVC_PROBE_SUPPORT ${CMAKE_CURRENT_LIST_DIR})

function(zarn_msvc_probe name)
  cmake_parse_arguments(A "WINDOWS_HEADERS" "OUTPUT_NAME;DEF" "SOURCES;HEADERS;IMPORTS" ${ARGN})
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${name}.dll)
  endif()
  set(includes -I${ZARN_MSVC_PROBE_SUPPORT}/include -I${ZARN_MSVC_PROBE_SUPPORT} -I${CMAKE_CURRENT_SOURCE_DIR})
  foreach(t IN LISTS A_HEADERS)
    # One "-I<dir>" per include root; a literal ";" here would split the expression.
    set(dirs "$<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>")
    list(APPEND includes "$<$<BOOL:${dirs}>:-I$<JOIN:${dirs},$<SEMICOLON>-I>>")
  endforeach()
  set(sources ${A_SOURCES} ${ZARN_MSVC_PROBE_SUPPORT}/ProbeRuntime.cpp)
  set(outputs)
  foreach(arch x86_64 i686)
    if(arch STREQUAL "x86_64")
      set(triple x86_64-pc-windows-msvc)
      set(machine x64)
      set(dllmachine i386:x86-64)
    else()
      set(triple i686-pc-windows-msvc)
      set(machine x86)
      set(dllmachine i386)
    endif()
    set(dir ${CMAKE_BINARY_DIR}/msvc-probe/${arch}/${name})
    set(windows)
    if(A_WINDOWS_HEADERS)
      set(windows -fgnuc-version=4.2.1 -isystem /usr/${arch}-w64-mingw32/include)
      if(arch STREQUAL "i686")
        list(APPEND windows -D_X86_)
      endif()
    endif()
    set(objects)
    foreach(src IN LISTS sources)
      get_filename_component(abs ${src} ABSOLUTE)
      get_filename_component(stem ${src} NAME_WE)
      set(obj ${dir}/obj/${stem}.obj)
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/obj
        COMMAND ${ZARN_CLANG} --target=${triple} -std=c++17 -O1 -fno-exceptions -fno-rtti -fno-builtin
                -fms-extensions -fno-stack-protector -mno-stack-arg-probe -D_WIN32_WINNT=0x0600 ${includes} ${windows}
                -MD -MF ${obj}.d -c ${abs} -o ${obj}
        DEPENDS ${abs}
        DEPFILE ${obj}.d
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "MSVC-mode probe ${name} (${arch}): ${stem}")
      list(APPEND objects ${obj})
    endforeach()
    set(link_extra)
    set(link_deps)
    if(A_DEF)
      get_filename_component(def ${A_DEF} ABSOLUTE)
      list(APPEND link_extra /def:${def})
      list(APPEND link_deps ${def})
    endif()
    foreach(imp IN LISTS A_IMPORTS)
      string(REPLACE "<ARCH>" ${arch} imp "${imp}")
      get_filename_component(def ${imp} ABSOLUTE)
      get_filename_component(stem ${imp} NAME_WE)
      set(lib ${dir}/obj/${stem}.lib)
      # A def names __stdcall functions as on i686 (Sleep@4): there the import
      # symbol keeps the suffix and the imported name drops it (-k); x86_64 has
      # no such suffix, so it is cut from the copy its import library is made of.
      # Names of the Windows compiler's C++ functions (?...) stay as written.
      if(arch STREQUAL "i686")
        set(dlltool_args -k)
      else()
        set(dlltool_args)
        set(plain ${dir}/obj/${stem}.def)
        add_custom_command(OUTPUT ${plain}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/obj
          COMMAND ${CMAKE_COMMAND} -DIN=${def} -DOUT=${plain} -P ${ZARN_MSVC_PROBE_SUPPORT}/UndecoratedDef.cmake
          DEPENDS ${def} ${ZARN_MSVC_PROBE_SUPPORT}/UndecoratedDef.cmake VERBATIM)
        set(def ${plain})
      endif()
      add_custom_command(OUTPUT ${lib}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/obj
        COMMAND ${ZARN_LLVM_DLLTOOL} -m ${dllmachine} ${dlltool_args} -d ${def} -l ${lib}
        DEPENDS ${def} VERBATIM)
      list(APPEND link_extra ${lib})
      list(APPEND link_deps ${lib})
    endforeach()
    set(out ${dir}/${A_OUTPUT_NAME})
    add_custom_command(OUTPUT ${out}
      COMMAND ${ZARN_LLD_LINK} /nologo /dll /noentry /nodefaultlib /machine:${machine} /out:${out}
              ${objects} ${link_extra}
      DEPENDS ${objects} ${link_deps}
      COMMAND_EXPAND_LISTS VERBATIM
      COMMENT "MSVC-mode probe ${name} (${arch}): link ${A_OUTPUT_NAME}")
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES MSVC_PROBE_DIR ${CMAKE_BINARY_DIR}/msvc-probe/x86_64/${name}
                                           MSVC_PROBE_FILE ${A_OUTPUT_NAME})
endfunction()
