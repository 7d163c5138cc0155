# Sourced by build-deps.sh: how each dependency is cross-built. Changing this
# file changes the recipe key and rebuilds every dependency.
#
# Set by the caller per target: arch, host, cc, cxx, prefix, scratch, jobs, repo.

cmake_build() { # srcdir builddir [cmake args...]
  local s=$1 b=$2; shift 2
  cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DZARN_DEPS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$b.log" 2>&1 || { show_failure "$b.log"; die "configure failed in $s"; }
  cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { show_failure "$b.log"; die "build failed in $s"; }
  cmake --install "$b" >>"$b.log" 2>&1 || die "install failed in $s"
}

run_logged() { # logfile cmd...
  local l=$1; shift
  "$@" >>"$l" 2>&1 || { show_failure "$l"; die "failed: $*"; }
}

dep_sqlite3() {
  # Debian's source has no amalgamation: make it on the Linux side once.
  local amal="$scratch/../sqlite-amalgamation"
  if [ ! -f "$amal/sqlite3.c" ]; then
    unpack sqlite3 "$amal.src"
    mkdir -p "$amal.build" "$amal"
    (cd "$amal.build" && run_logged "$amal.log" "$amal.src/configure" --disable-tcl \
      && run_logged "$amal.log" make sqlite3.c sqlite3.h)
    cp "$amal.build/sqlite3.c" "$amal.build/sqlite3.h" "$amal.src/src/sqlite3ext.h" "$amal/" 2>/dev/null \
      || cp "$amal.build/sqlite3.c" "$amal.build/sqlite3.h" "$amal/"
  fi
  mkdir -p "$prefix/include" "$prefix/lib"
  run_logged "$scratch/sqlite.log" "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$amal/sqlite3.c" -o "$scratch/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  run_logged "$scratch/sqlite.log" "$host-ar" rcs "$prefix/lib/libsqlite3.a" "$scratch/sqlite3.o"
  cp "$amal/sqlite3.h" "$prefix/include/"
}

dep_glog() {
  unpack google-glog "$scratch/glog"
  cmake_build "$scratch/glog" "$scratch/glog-b" -DBUILD_SHARED_LIBS=OFF -DWITH_GFLAGS=OFF \
    -DWITH_GTEST=OFF -DWITH_UNWIND=OFF -DBUILD_TESTING=OFF
}

dep_lame() {
  unpack lame "$scratch/lame"
  local extra=""; [ "$arch" = i686 ] && extra="-msse2"
  (cd "$scratch/lame" && run_logged "$scratch/lame.log" ./configure --host="$host" CC="$cc" \
      CFLAGS="-O2 $extra" --prefix="$prefix" --disable-shared --enable-static --disable-frontend \
      --disable-decoder --disable-gtktest \
    && run_logged "$scratch/lame.log" make -j "$jobs" \
    && run_logged "$scratch/lame.log" make install)
}

dep_x264() {
  unpack x264 "$scratch/x264"
  (cd "$scratch/x264" && run_logged "$scratch/x264.log" env CC="$cc" ./configure --host="$host" \
      --cross-prefix="$host-" --prefix="$prefix" --enable-static --disable-cli --bit-depth=8 \
      --chroma-format=420 --disable-opencl --disable-avs --disable-swscale --disable-lavf \
      --disable-ffms --disable-gpac --disable-lsmash \
    && run_logged "$scratch/x264.log" make -j "$jobs" \
    && run_logged "$scratch/x264.log" make install-lib-static)
}

dep_ffmpeg() {
  unpack ffmpeg "$scratch/ffmpeg"
  local a=x86_64; [ "$arch" = i686 ] && a=x86
  mkdir -p "$scratch/ffmpeg-b"
  (cd "$scratch/ffmpeg-b" && run_logged "$scratch/ffmpeg.log" env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
      "$scratch/ffmpeg/configure" --prefix="$prefix" --target-os=mingw32 --arch="$a" \
      --cross-prefix="$host-" --cc="$cc" --cxx="$cxx" --pkg-config=pkg-config --pkg-config-flags=--static \
      --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" \
      --enable-static --disable-shared --disable-everything --disable-autodetect --enable-w32threads \
      --disable-programs --disable-doc --disable-network --disable-debug \
      --enable-gpl --enable-libx264 --enable-libmp3lame \
      --disable-avdevice --disable-swscale --disable-postproc --disable-avfilter \
      --enable-avcodec --enable-avformat --enable-swresample --enable-avutil \
      --enable-encoder=libx264,aac,libmp3lame,pcm_s16le,mpeg1video,mp2 \
      --enable-decoder=aac,mp3,mp3float,h264,pcm_s16le,pcm_f32le \
      --enable-muxer=mp4,mov,ipod,mp3,adts,wav,mpeg1system,h264 --enable-demuxer=mp3,aac,mov,wav,h264 \
      --enable-parser=aac,mpegaudio,h264 --enable-bsf=aac_adtstoasc,h264_mp4toannexb \
      --enable-protocol=file \
    && run_logged "$scratch/ffmpeg.log" make -j "$jobs" \
    && run_logged "$scratch/ffmpeg.log" make install)
}

dep_curl() {
  # curl's own makefile for GCC on Windows needs no configure step (its CMake
  # configure alone costs minutes per target). HTTP(S) is all the storage client
  # speaks; TLS is Windows' own.
  unpack curl "$scratch/curl"
  mkdir -p "$scratch/curl/lib/$host"
  CC=$cc AR=$host-ar TRIPLET=$host ZLIB_PATH=/usr/$host CFLAGS=-O2 \
    CPPFLAGS="-DCURL_STATICLIB -DHTTP_ONLY -DCURL_DISABLE_LDAP" \
    run_logged "$scratch/curl.log" make -C "$scratch/curl/lib" -f Makefile.mk -j "$jobs" \
    CFG=-schannel-sspi-ipv6-zlib libcurl.a
  mkdir -p "$prefix/include/curl" "$prefix/lib/pkgconfig"
  cp "$scratch/curl/include/curl/"*.h "$prefix/include/curl/"
  cp "$scratch/curl/lib/libcurl.a" "$prefix/lib/"
  cat >"$prefix/lib/pkgconfig/libcurl.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libcurl
Description: HTTP(S) client library (static, Schannel)
Version: $(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"/\1/p' "$scratch/curl/include/curl/curlver.h")
Libs: -L\${libdir} -lcurl
Libs.private: -lws2_32 -lcrypt32 -lbcrypt -lsecur32 -ladvapi32 -lz
Cflags: -I\${includedir} -DCURL_STATICLIB
PC
}

dep_expat() {
  unpack expat "$scratch/expat"
  # The security patch's "#if XML_DTD == 1" breaks when CMake defines XML_DTD empty.
  sed -i -E 's/^#( *)if XML_DTD == 1/#\1if defined(XML_DTD)/' "$scratch/expat/expat/lib/xmlparse.c"
  cmake_build "$scratch/expat/expat" "$scratch/expat-b" -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
}

cmake_static_target() { # srcdir builddir target [cmake args...]: configure and build one target
  local s=$1 b=$2 t=$3; shift 3
  cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DZARN_DEPS_PREFIX="$prefix" "$@" >"$b.log" 2>&1 || { show_failure "$b.log"; die "configure failed in $s"; }
  cmake --build "$b" -j "$jobs" --target "$t" >>"$b.log" 2>&1 || { show_failure "$b.log"; die "build failed in $s"; }
}

# APR and APR-util: only their static libraries are built (their DLL targets need
# MSVC's resource compiler); headers and archives are installed by copying.
dep_apr() {
  unpack apr "$scratch/apr"
  local s="$scratch/apr" b="$scratch/apr-b"
  # mingw's headers are lower-case. IPv6 zone names need netioapi.h, which clashes
  # with COM_NO_WINDOWS_H: build without them (nothing here uses zone ids).
  sed -i 's/"ShellAPI.h"/<shellapi.h>/; s/<Iphlpapi.h>/<iphlpapi.h>/' \
    "$s/misc/win32/apr_app.c" "$s/include/arch/win32/apr_arch_misc.h"
  sed -i '/^#define HAVE_IF_INDEXTONAME 1/d; /^#define HAVE_IF_NAMETOINDEX 1/d' \
    "$s/include/arch/win32/apr_private.h"
  # gen_test_char runs at build time: build it for Linux; its output matches Windows'.
  gcc -DWIN32 -I"$s/include" "$s/tools/gen_test_char.c" -o "$scratch/gen_test_char"
  mkdir -p "$b"
  "$scratch/gen_test_char" >"$b/apr_escape_test_char.h"
  sed -i "s|COMMAND \$<TARGET_FILE:gen_test_char>|COMMAND $scratch/gen_test_char|" "$s/CMakeLists.txt"
  cmake_static_target "$s" "$b" apr-1 -DMIN_WINDOWS_VER=0x0601 \
    -DCMAKE_C_FLAGS="-DCOM_NO_WINDOWS_H -DUSE_ATOMICS_GENERIC"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$s"/include/apr_*.h "$b/apr.h" "$prefix/include/"
  cp "$b/libapr-1.a" "$prefix/lib/"
}

dep_aprutil() {
  unpack apr-util "$scratch/apr-util"
  local s="$scratch/apr-util" b="$scratch/apr-util-b"
  cmake_static_target "$s" "$b" aprutil-1 -DAPR_INCLUDE_DIR="$prefix/include" \
    -DAPR_LIBRARIES="$prefix/lib/libapr-1.a" -DAPU_HAVE_ODBC=OFF -DAPU_HAVE_CRYPTO=OFF -DAPR_HAS_LDAP=OFF \
    -DEXPAT_INCLUDE_DIR="$prefix/include" -DEXPAT_LIBRARY="$prefix/lib/libexpat.a" \
    -DCMAKE_C_FLAGS="-DCOM_NO_WINDOWS_H -DAPR_DECLARE_STATIC -DAPU_DECLARE_STATIC -DXML_STATIC"
  cp "$s"/include/apr_*.h "$s"/include/apu_*.h "$prefix/include/"
  cp "$b"/apu.h "$b"/apu_want.h "$b"/apr_ldap.h "$b"/apu_select_dbm.h "$prefix/include/" 2>/dev/null || true
  cp "$b/libaprutil-1.a" "$prefix/lib/"
}

dep_mxml() {
  unpack mxml "$scratch/mxml"
  (cd "$scratch/mxml" && run_logged "$scratch/mxml.log" ./configure --host="$host" CC="$cc" \
      --prefix="$prefix" --disable-shared --enable-static \
    && run_logged "$scratch/mxml.log" make -j "$jobs" libmxml.a)
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$scratch/mxml/mxml.h" "$prefix/include/"
  cp "$scratch/mxml/libmxml.a" "$prefix/lib/"
}

dep_libyuv() {
  unpack libyuv "$scratch/libyuv"
  local extra=""; [ "$arch" = i686 ] && extra="-msse2"
  cmake -S "$scratch/libyuv" -B "$scratch/libyuv-b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_C_FLAGS="$extra" -DCMAKE_CXX_FLAGS="$extra" \
    >"$scratch/libyuv.log" 2>&1 || die "libyuv configure"
  run_logged "$scratch/libyuv.log" cmake --build "$scratch/libyuv-b" -j "$jobs" --target yuv
  mkdir -p "$prefix/include" "$prefix/lib"
  cp -r "$scratch/libyuv/include/libyuv" "$scratch/libyuv/include/libyuv.h" "$prefix/include/"
  cp "$scratch/libyuv-b/libyuv.a" "$prefix/lib/"
}

dep_minizip() {
  # zlib's contrib ZIP reader/writer, as Debian ships it; Windows file I/O through iowin32.
  unpack minizip "$scratch/minizip"
  local s="$scratch/minizip" o="$scratch/minizip-o"
  mkdir -p "$o" "$prefix/include/minizip" "$prefix/lib"
  for f in ioapi zip unzip iowin32; do
    run_logged "$scratch/minizip.log" "$cc" -O2 -I"$prefix/include" -c "$s/$f.c" -o "$o/$f.o"
  done
  rm -f "$prefix/lib/libminizip.a"
  run_logged "$scratch/minizip.log" "$host-ar" rcs "$prefix/lib/libminizip.a" "$o"/*.o
  cp "$s"/ioapi.h "$s"/zip.h "$s"/unzip.h "$s"/iowin32.h "$s"/crypt.h "$prefix/include/minizip/"
}

dep_googletest() {
  cp -r /usr/src/googletest "$scratch/googletest"
  cmake_build "$scratch/googletest" "$scratch/googletest-b" -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF \
    -Dgtest_disable_pthreads=OFF
}

dep_nlohmann() {
  mkdir -p "$prefix/include"
  rm -rf "$prefix/include/nlohmann"
  cp -r /usr/include/nlohmann "$prefix/include/"
}

dep_zlib() {
  # Debian ships it prebuilt; copied so the static archive is found first.
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "/usr/$host/include/zlib.h" "/usr/$host/include/zconf.h" "$prefix/include/"
  cp "/usr/$host/lib/libz.a" "$prefix/lib/"
}

deps_in_order=(nlohmann zlib minizip sqlite3 glog lame x264 ffmpeg curl expat apr aprutil mxml libyuv googletest)

