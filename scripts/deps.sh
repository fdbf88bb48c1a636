#!/usr/bin/env bash
# Builds the third-party libraries for both mingw targets, static, from Debian's source packages.
# They go to $ZEVUD_DEPS_ROOT (default ~/.cache/zevud-deps)/<key>/<triple>, where <key> names the
# source package versions and this script; <root>/<triple> links to the current build. A second run
# with the same versions only checks the stamp. The test images of the image libraries' sources
# (libpng's PNG suite, tiff's and libjpeg-turbo's test images) are kept in <key>/test-images, and
# <root>/test-images links to them: the image tests read them there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${ZEVUD_DEPS_ROOT:-$HOME/.cache/zevud-deps}
jobs=${JOBS:-$(nproc)}
triples=(${ZEVUD_TRIPLES:-x86_64-w64-mingw32 i686-w64-mingw32})
srcpkgs=(libpng1.6 libjpeg-turbo tiff libogg libvorbis opus opusfile libtheora bullet zlib)

mkdir -p "$root"
log=$root/deps-build.log

ensure_deb_src() {
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "deps: adding a deb-src entry for bookworm"
    cat > /etc/apt/sources.list.d/zevud-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt-get update -qq
  fi
}

# The key: the candidate source version of every package plus this script's own hash.
src_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n 1; }

ensure_deb_src
versions=""
for p in "${srcpkgs[@]}"; do
  v=$(src_version "$p")
  if [ -z "$v" ]; then apt-get update -qq; v=$(src_version "$p"); fi
  [ -n "$v" ] || { echo "deps: no source package $p" >&2; exit 1; }
  versions+="$p=$v "
done
key=$( (echo "$versions"; cat "$0" "$here/../cmake/mingw-common.cmake") | sha256sum | cut -c1-16)
keydir=$root/$key

all_done=1
for t in "${triples[@]}"; do [ -f "$keydir/$t/.complete" ] || all_done=0; done
[ -f "$keydir/test-images/.complete" ] || all_done=0
if [ $all_done = 1 ]; then
  for t in "${triples[@]}"; do ln -sfn "$keydir/$t" "$root/$t"; done
  ln -sfn "$keydir/test-images" "$root/test-images"
  echo "deps: up to date ($key)"
  exit 0
fi

echo "deps: building $versions into $keydir (logs: $root/deps-build*.log)"
srcdir=$keydir/src
mkdir -p "$srcdir"
if [ ! -f "$srcdir/.fetched" ]; then
  (cd "$srcdir" && apt-get source -qq "${srcpkgs[@]}" >>"$log" 2>&1)
  touch "$srcdir/.fetched"
fi
srcof() { find "$srcdir" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | head -n 1; }

# The test images of the image libraries, before the sources go.
keep_test_images() {
  local out=$keydir/test-images
  [ -f "$out/.complete" ] && return 0
  echo "deps: test images"
  rm -rf "$out"
  mkdir -p "$out/png" "$out/tiff" "$out/jpeg"
  cp "$(srcof libpng1.6)"/contrib/pngsuite/*.png "$(srcof libpng1.6)"/contrib/pngsuite/interlaced/*.png "$out/png/"
  cp "$(srcof tiff)"/test/images/* "$out/tiff/"
  cp "$(srcof libjpeg-turbo)"/testimages/* "$out/jpeg/"
  touch "$out/.complete"
}
keep_test_images
ln -sfn "$keydir/test-images" "$root/test-images"

build_target() {
  local t=$1 prefix=$keydir/$t work=$keydir/build-$t
  [ -f "$prefix/.complete" ] && return 0
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work"
  local tc=$work/toolchain.cmake
  cat > "$tc" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${t%%-*})
set(CMAKE_C_COMPILER $t-gcc)
set(CMAKE_CXX_COMPILER $t-g++)
set(CMAKE_RC_COMPILER $t-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$t $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$t/lib/pkgconfig PKG_CONFIG_PATH=
  local zinc=/usr/$t/include zlib=/usr/$t/lib/libz.a
  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
    -DZLIB_INCLUDE_DIR="$zinc" -DZLIB_LIBRARY="$zlib")
  cm() { # name srcdir args...
    local name=$1 src=$2 t0=$SECONDS; shift 2
    echo "deps: $t $name"
    cmake -S "$src" -B "$work/$name" "${common[@]}" "$@" >>"$log" 2>&1
    cmake --build "$work/$name" -j "$jobs" >>"$log" 2>&1
    cmake --install "$work/$name" >>"$log" 2>&1
    echo "deps: $t $name done ($((SECONDS - t0)) s)"
  }
  # A library compiled straight from its sources, without its configure script (whose thousands of
  # processes cost more than compiling the library): the compiler runs side by side, then one archive.
  objs_lib() { # archive compiler "flags" files... (in the current folder)
    local lib=$1 cc=$2 flags=$3 out=$work/${1%.a}; shift 3
    mkdir -p "$out"
    printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c 'f=$1; o=$2/$(echo "$f" | tr / _).o; shift 2
      exec "$@" -c "$f" -o "$o"' sh {} "$out" "$cc" $flags -I"$prefix/include" >>"$log" 2>&1 || return 1
    "$t-ar" rcs "$prefix/lib/$lib" "$out"/*.o
  }
  # A pkg-config file of a library built here.
  pc_file() { # name description version requires libs cflags
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: %s\nDescription: %s\nVersion: %s\nRequires.private: %s\nLibs: -L${libdir} %s\nCflags: %s\n' \
      "$prefix" "$1" "$2" "$3" "$4" "$5" "$6" >"$prefix/lib/pkgconfig/$1.pc"
  }

  cm libpng "$(srcof libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  cm libjpeg "$(srcof libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DCMAKE_ASM_NASM_COMPILER=nasm
  cm libogg "$(srcof libogg)" -DINSTALL_DOCS=OFF
  cm libvorbis "$(srcof libvorbis)" -DOGG_ROOT="$prefix"
  cm tiff "$(srcof tiff)" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF \
    -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
  # opus with its own CMake files; the release tarball lacks the one that only picks a default build
  # type. No stack protector (it would need libssp in a static mingw link). Its CMake files write
  # the library's interface number as the version: opus.pc gets the package's.
  local osrc; osrc=$(srcof opus)
  touch "$osrc/opus_buildtype.cmake"
  cm opus "$osrc" -DOPUS_STACK_PROTECTOR=OFF
  sed -i "s/^Version: .*/Version: $(cat "$osrc/package_version" | sed -n 's/^PACKAGE_VERSION="\(.*\)"/\1/p')/" \
    "$prefix/lib/pkgconfig/opus.pc"
  # opusfile without its HTTP part: four files and the settings its configure script finds for mingw.
  echo "deps: $t opusfile"
  local t0=$SECONDS ofsrc; ofsrc=$(srcof opusfile)
  mkdir -p "$work/opusfile"
  printf '#define OP_HAVE_LRINTF 1\n#define _FILE_OFFSET_BITS 64\n#define _WIN32_WINNT 0x501\n' >"$work/opusfile/config.h"
  (cd "$ofsrc" && objs_lib libopusfile.a "$t-gcc" "-O2 -std=c89 -U__STRICT_ANSI__ -fvisibility=hidden -DHAVE_CONFIG_H \
      -I$work/opusfile -Iinclude -I$prefix/include/opus" src/info.c src/internal.c src/opusfile.c src/stream.c)
  cp "$ofsrc/include/opusfile.h" "$prefix/include/opus/"
  pc_file opusfile "High-level Opus decoding library" "$(basename "$ofsrc" | sed 's/^opusfile-//')" \
    "ogg >= 1.3 opus >= 1.0.1" -lopusfile "-I\${includedir}/opus"
  echo "deps: $t opusfile done ($((SECONDS - t0)) s)"
  # libtheora's decoder and encoder (the movie writer of the tools encodes), with the x86 inline
  # assembly its configure script turns on for both targets and its compiler flags.
  echo "deps: $t libtheora"
  local thsrc x86_64=; t0=$SECONDS; thsrc=$(srcof libtheora)/lib
  mkdir -p "$work/theora" "$prefix/include/theora"
  printf '#define OC_X86_ASM 1\n' >"$work/theora/config.h"
  [ "${t%%-*}" = x86_64 ] && { printf '#define OC_X86_64_ASM 1\n' >>"$work/theora/config.h"; x86_64=x86/sse2fdct.c; }
  local thflags="-O2 -fforce-addr -fomit-frame-pointer -finline-functions -funroll-loops -Wno-parentheses
    -DHAVE_CONFIG_H -I$work/theora -I. -I../include"
  local thshared="apiwrapper.c fragment.c idct.c internal.c state.c quant.c x86/mmxfrag.c x86/mmxidct.c
    x86/mmxstate.c x86/x86state.c"
  (cd "$thsrc" && objs_lib libtheoradec.a "$t-gcc" "$thflags" $thshared bitpack.c decapiwrapper.c \
      decinfo.c decode.c dequant.c huffdec.c info.c &&
   objs_lib libtheoraenc.a "$t-gcc" "$thflags" $thshared analyze.c fdct.c encfrag.c encapiwrapper.c \
      encinfo.c encode.c enquant.c huffenc.c mathops.c mcenc.c rate.c tokenize.c x86/mmxencfrag.c x86/mmxfdct.c \
      x86/x86enc.c $x86_64)
  cp "$thsrc"/../include/theora/*.h "$prefix/include/theora/"
  local thver; thver=$(basename "$(srcof libtheora)" | sed 's/^libtheora-//; s/+.*//')
  pc_file theoradec "Theora video codec (decoder)" "$thver" "ogg >= 1.1" -ltheoradec "-I\${includedir}"
  pc_file theoraenc "Theora video codec (encoder)" "$thver" "theoradec ogg >= 1.1" -ltheoraenc "-I\${includedir}"
  echo "deps: $t libtheora done ($((SECONDS - t0)) s)"
  # bullet: only the three rigid-body libraries the model system links (no soft bodies, inverse
  # dynamics, demos or the Bullet 3 research code), each compiled as the one file of bullet's own that
  # includes all its sources (btBullet*All.cpp): 3 compiler runs in place of some 250, and the
  # headers each would read again.
  echo "deps: $t bullet"
  local bsrc t0=$SECONDS; bsrc=$(srcof bullet)/src
  mkdir -p "$work/bullet" "$prefix/include/bullet"
  printf '%s\n' LinearMath:btLinearMathAll BulletCollision:btBulletCollisionAll BulletDynamics:btBulletDynamicsAll |
    xargs -P "$jobs" -I{} sh -c 'lib=${1%%:*}; unit=${1#*:}; "$2-g++" -O2 -DNDEBUG -DNO_OPENGL3 -I"$3" \
      -c "$3/$unit.cpp" -o "$4/$lib.o" && "$2-ar" rcs "$5/lib$lib.a" "$4/$lib.o"' sh {} "$t" "$bsrc" \
      "$work/bullet" "$prefix/lib" >>"$log" 2>&1
  (cd "$bsrc" && find LinearMath BulletCollision BulletDynamics -name '*.h' -exec cp --parents {} "$prefix/include/bullet/" \;
   cp btBulletCollisionCommon.h btBulletDynamicsCommon.h "$prefix/include/bullet/")
  cat > "$prefix/lib/pkgconfig/bullet.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/bullet
Name: bullet
Description: Bullet's rigid-body libraries
Version: $(sed -n 1p "$(srcof bullet)/VERSION" 2>/dev/null || echo 3)
Libs: -L\${libdir} -lBulletDynamics -lBulletCollision -lLinearMath
Cflags: -I\${includedir}
PC
  echo "deps: $t bullet done ($((SECONDS - t0)) s)"

  # minizip from zlib's contrib sources.
  echo "deps: $t minizip"
  local mz; mz=$(srcof zlib)/contrib/minizip
  mkdir -p "$prefix/include/minizip"
  (cd "$mz" && objs_lib libminizip.a "$t-gcc" "-O2 -I$zinc" ioapi.c unzip.c zip.c iowin32.c)
  cp "$mz"/{ioapi,unzip,zip,iowin32,crypt}.h "$prefix/include/minizip/"
  cat > "$prefix/lib/pkgconfig/minizip.pc" <<PC
prefix=$prefix
Name: minizip
Description: zip file access from zlib's contrib sources
Version: 1.2
Requires.private: zlib
Libs: -L\${prefix}/lib -lminizip
Cflags: -I\${prefix}/include/minizip
PC
  # Static Windows builds: libtiff and libpng need zlib and libjpeg listed after them.
  rm -rf "$work"
  touch "$prefix/.complete"
}

# The targets build side by side, each into a log of its own: one's configure scripts and links,
# which use one core, overlap the other's compiling.
pids=()
for t in "${triples[@]}"; do
  (log=$root/deps-build-$t.log; build_target "$t") &
  pids+=($!)
done
rc=0
for i in "${!pids[@]}"; do
  t=${triples[i]}
  if wait "${pids[i]}"; then
    ln -sfn "$keydir/$t" "$root/$t"
  else
    echo "deps: building for $t failed; the end of $root/deps-build-$t.log:" >&2
    tail -n 30 "$root/deps-build-$t.log" >&2
    rc=1
  fi
done
[ $rc = 0 ] || exit 1
rm -rf "$srcdir"
echo "deps: done ($key)"
