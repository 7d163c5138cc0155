# Imported targets for the cross-built dependencies in ZARN_DEPS_PREFIX.
if(NOT ZARN_DEPS_PREFIX OR NOT EXISTS "${ZARN_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "ZARN_DEPS_PREFIX (${ZARN_DEPS_PREFIX}) holds no finished dependency build; "
                      "run tools/deps/build-deps.sh")
endif()
set(_inc "${ZARN_DEPS_PREFIX}/include")
set(_lib "${ZARN_DEPS_PREFIX}/lib")

function(zarn_static_lib name)
  cmake_parse_arguments(A "" "" "FILES;LINK;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(files)
  foreach(f IN LISTS A_FILES)
    list(APPEND files "${_lib}/${f}")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_inc}"
    INTERFACE_LINK_LIBRARIES "${files};${A_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}")
endfunction()

# Static link line of a pkg-config module of the prefix, as a CMake list.
function(zarn_pkg_static_libs out module)
  find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf REQUIRED)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${_lib}/pkgconfig PKG_CONFIG_PATH=
            ${PKG_CONFIG_EXECUTABLE} --static --libs ${module}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config ${module} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(libs)
  set(dirs)
  foreach(f IN LISTS flags)
    if(f MATCHES "^-L(.*)")
      list(APPEND dirs "${CMAKE_MATCH_1}")
    elseif(f MATCHES "^-l(.*)")
      set(n "${CMAKE_MATCH_1}")
      set(found "")
      foreach(d IN LISTS dirs)
        if(EXISTS "${d}/lib${n}.a")
          set(found "${d}/lib${n}.a")
          break()
        endif()
      endforeach()
      if(found)
        list(APPEND libs "${found}")
      else()
        list(APPEND libs "${n}")
      endif()
    elseif(NOT f MATCHES "^-pthread$")
      list(APPEND libs "${f}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(${out} "${libs}" PARENT_SCOPE)
endfunction()

add_library(zarn::json INTERFACE IMPORTED GLOBAL)
set_target_properties(zarn::json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_inc}")

zarn_static_lib(zarn::zlib FILES libz.a)
zarn_static_lib(zarn::minizip FILES libminizip.a LINK zarn::zlib)
zarn_static_lib(zarn::sqlite3 FILES libsqlite3.a)
zarn_static_lib(zarn::yuv FILES libyuv.a)
zarn_static_lib(zarn::lame FILES libmp3lame.a)
zarn_static_lib(zarn::mxml FILES libmxml.a)
zarn_static_lib(zarn::glog FILES libglog.a LINK dbghelp
  DEFINES "GLOG_NO_ABBREVIATED_SEVERITIES;GOOGLE_GLOG_DLL_DECL=;GLOG_STATIC_DEFINE")
zarn_static_lib(zarn::apr FILES libapr-1.a LINK "ws2_32;mswsock;rpcrt4" DEFINES APR_DECLARE_STATIC)
zarn_static_lib(zarn::aprutil FILES libaprutil-1.a libexpat.a LINK zarn::apr
  DEFINES "APU_DECLARE_STATIC;XML_STATIC")

zarn_pkg_static_libs(_curl_libs libcurl)
zarn_static_lib(zarn::curl LINK "${_curl_libs}" DEFINES CURL_STATICLIB)

# libavformat's static line pulls in libavcodec, libswresample, libavutil, x264 and LAME.
zarn_pkg_static_libs(_ff_libs "libavformat libavcodec libswresample libavutil")
zarn_static_lib(zarn::ffmpeg LINK "${_ff_libs}")
zarn_pkg_static_libs(_swr_libs "libswresample libavutil")
zarn_static_lib(zarn::swresample LINK "${_swr_libs}")

zarn_static_lib(zarn::gtest FILES libgtest.a)
zarn_static_lib(zarn::gtest_main FILES libgtest_main.a LINK zarn::gtest)
zarn_static_lib(zarn::gmock FILES libgmock.a LINK zarn::gtest)
