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
  # A header from a CMake template, as CMake's configure_file writes it: "#cmakedefine NAME rest" is
  # "#define NAME rest" where NAME is given a true value, else "/* #undef NAME */"; "#cmakedefine01
  # NAME" is 0 or 1; @NAME@ and ${NAME} are the value (empty when not given).
  configure_file() { # template output NAME=value...
    python3 - "$@" <<'PY'
import re, sys
template, output, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
values = dict(p.split("=", 1) for p in pairs)
def true(name):
    v = values.get(name, "")
    return v != "" and v.upper() not in ("0", "OFF", "NO", "FALSE", "N", "IGNORE", "NOTFOUND") \
        and not v.upper().endswith("-NOTFOUND")
def subst(text):
    text = re.sub(r"@([A-Za-z0-9_]+)@", lambda m: values.get(m.group(1), ""), text)
    return re.sub(r"\$\{([A-Za-z0-9_]+)\}", lambda m: values.get(m.group(1), ""), text)
out = []
for line in open(template).read().split("\n"):
    m = re.match(r"^(\s*)#(\s*)cmakedefine01\s+([A-Za-z0-9_]+)", line)
    if m:
        out.append("%s#%sdefine %s %d" % (m.group(1), m.group(2), m.group(3), true(m.group(3))))
        continue
    m = re.match(r"^(\s*)#(\s*)cmakedefine\s+([A-Za-z0-9_]+)(.*)$", line)
    if m:
        if true(m.group(3)):
            out.append(subst("%s#%sdefine %s%s" % (m.group(1), m.group(2), m.group(3), m.group(4))))
        else:
            out.append("/* #undef %s */" % m.group(3))
        continue
    out.append(subst(line))
open(output, "w").write("\n".join(out))
PY
  }
  # The files a makefile variable of a library's own lists ("NAME = a.c \\" and lines that go on).
  mk_list() { # makefile variable...
    local mk=$1; shift
    local v
    for v; do
      awk -v v="$v" '!on && $1 == v && $2 == "=" { on = 1; sub(/^[^=]*=/, "") }
        on { more = ($0 ~ /\\[ \t]*$/); sub(/\\[ \t]*$/, ""); n = split($0, f, " ")
             for (i = 1; i <= n; i++) print f[i]; if (!more) on = 0 }' "$mk"
    done
  }
  # A pkg-config file of a library built here.
  pc_file() { # name description version requires libs cflags
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: %s\nDescription: %s\nVersion: %s\nRequires.private: %s\nLibs: -L${libdir} %s\nCflags: %s\n' \
      "$prefix" "$1" "$2" "$3" "$4" "$5" "$6" >"$prefix/lib/pkgconfig/$1.pc"
  }

  # libpng with the configuration it ships prebuilt (its defaults), zlib's version filled in, and its
  # SSE2 filters as its own build turns them on for x86.
  echo "deps: $t libpng"
  local t0=$SECONDS psrc pver; psrc=$(srcof libpng1.6)
  pver=$(sed -n 's/^#define PNG_LIBPNG_VER_STRING "\(.*\)"/\1/p' "$psrc/png.h")
  mkdir -p "$work/libpng" "$prefix/include/libpng16"
  sed "s/^#define PNG_ZLIB_VERNUM 0 .*/#define PNG_ZLIB_VERNUM $(sed -n 's/^#define ZLIB_VERNUM \(0x[0-9a-f]*\).*/\1/p' "$zinc/zlib.h")/" \
    "$psrc/scripts/pnglibconf.h.prebuilt" >"$work/libpng/pnglibconf.h"
  (cd "$psrc" && objs_lib libpng16.a "$t-gcc" "-O3 -DNDEBUG -DPNG_INTEL_SSE_OPT=1 -I$work/libpng -I$zinc" \
      png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c pngset.c \
      pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c intel/intel_init.c intel/filter_sse2_intrinsics.c)
  ln -sfn libpng16.a "$prefix/lib/libpng.a"
  cp "$psrc/png.h" "$psrc/pngconf.h" "$work/libpng/pnglibconf.h" "$prefix/include/libpng16/"
  cp "$psrc/png.h" "$psrc/pngconf.h" "$work/libpng/pnglibconf.h" "$prefix/include/"
  local pc
  for pc in libpng libpng16; do
    pc_file "$pc" "Loads and saves PNG files" "$pver" zlib -lpng16 "-I\${includedir}/libpng16"
  done
  echo "deps: $t libpng done ($((SECONDS - t0)) s)"
  cm libjpeg "$(srcof libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DCMAKE_ASM_NASM_COMPILER=nasm
  # libogg and libvorbis: their C files, and libogg's one configured header of integer types.
  echo "deps: $t libogg, libvorbis"
  t0=$SECONDS
  local ogsrc vbsrc; ogsrc=$(srcof libogg) vbsrc=$(srcof libvorbis)
  mkdir -p "$prefix/include/ogg" "$prefix/include/vorbis"
  configure_file "$ogsrc/include/ogg/config_types.h.in" "$prefix/include/ogg/config_types.h" \
    INCLUDE_INTTYPES_H=1 INCLUDE_STDINT_H=1 INCLUDE_SYS_TYPES_H=1 SIZE16=int16_t USIZE16=uint16_t \
    SIZE32=int32_t USIZE32=uint32_t SIZE64=int64_t USIZE64=uint64_t
  cp "$ogsrc"/include/ogg/{ogg,os_types}.h "$prefix/include/ogg/"
  (cd "$ogsrc" && objs_lib libogg.a "$t-gcc" "-O3 -DNDEBUG -Iinclude" src/bitwise.c src/framing.c)
  cp "$vbsrc"/include/vorbis/*.h "$prefix/include/vorbis/"
  (cd "$vbsrc/lib" && objs_lib libvorbis.a "$t-gcc" "-O3 -DNDEBUG -I../include -I." analysis.c bitrate.c \
      block.c codebook.c envelope.c floor0.c floor1.c info.c lookup.c lpc.c lsp.c mapping0.c mdct.c psy.c \
      registry.c res0.c sharedbook.c smallft.c synthesis.c vorbisenc.c window.c &&
   objs_lib libvorbisfile.a "$t-gcc" "-O3 -DNDEBUG -I../include" vorbisfile.c &&
   objs_lib libvorbisenc.a "$t-gcc" "-O3 -DNDEBUG -I../include -I." vorbisenc.c)
  local ogver vbver; ogver=$(basename "$ogsrc" | sed 's/^libogg-//') vbver=$(basename "$vbsrc" | sed 's/^libvorbis-//')
  pc_file ogg "ogg is a library for manipulating ogg bitstreams" "$ogver" "" -logg "-I\${includedir}"
  pc_file vorbis "vorbis is the primary Ogg Vorbis library" "$vbver" ogg -lvorbis "-I\${includedir}"
  pc_file vorbisfile "Decodes Ogg Vorbis streams" "$vbver" vorbis -lvorbisfile "-I\${includedir}"
  pc_file vorbisenc "Sets up Ogg Vorbis encoding" "$vbver" vorbis -lvorbisenc "-I\${includedir}"
  echo "deps: $t libogg, libvorbis done ($((SECONDS - t0)) s)"
  # libtiff without its tools, tests and the codecs of libraries not built here (JBIG, LZMA, Zstandard,
  # WebP, LERC, libdeflate, 12-bit JPEG): its library files and its two configured headers, with what
  # its configure checks find for mingw.
  echo "deps: $t tiff"
  t0=$SECONDS
  local tfsrc tfver bits; tfsrc=$(srcof tiff)/libtiff bits=$([ "${t%%-*}" = x86_64 ] && echo 64 || echo 32)
  tfver=$(basename "$(srcof tiff)" | sed 's/^tiff-//')
  mkdir -p "$work/tiff"
  configure_file "$tfsrc/tiffconf.h.cmake.in" "$work/tiff/tiffconf.h" TIFF_INT8_T=int8_t \
    TIFF_INT16_T=int16_t TIFF_INT32_T=int32_t TIFF_INT64_T=int64_t TIFF_UINT8_T=uint8_t \
    TIFF_UINT16_T=uint16_t TIFF_UINT32_T=uint32_t TIFF_UINT64_T=uint64_t TIFF_SSIZE_T=int${bits}_t \
    HAVE_IEEEFP=1 HOST_FILLORDER=FILLORDER_LSB2MSB HOST_BIG_ENDIAN=0 STRIPCHOP_DEFAULT=1 \
    DEFAULT_EXTRASAMPLE_AS_ALPHA=1 CHECK_JPEG_YCBCR_SUBSAMPLING=1 \
    {CCITT,JPEG,LOGLUV,LZW,NEXT,OJPEG,PACKBITS,PIXARLOG,THUNDER,ZIP,SUBIFD,MDI}_SUPPORT=1
  configure_file "$tfsrc/tif_config.h.cmake.in" "$work/tiff/tif_config.h" CCITT_SUPPORT=1 \
    CHECK_JPEG_YCBCR_SUBSAMPLING=1 HAVE_ASSERT_H=1 HAVE_DECL_OPTARG=1 HAVE_FCNTL_H=1 HAVE_GETOPT=1 \
    HAVE_GL_GLU_H=1 HAVE_GL_GL_H=1 HAVE_IO_H=1 HAVE_SETMODE=1 HAVE_STRINGS_H=1 HAVE_SYS_TYPES_H=1 \
    HAVE_UNISTD_H=1 USE_WIN32_FILEIO=1 LIBJPEG_12_PATH= PACKAGE_NAME="LibTIFF Software" \
    PACKAGE_BUGREPORT=tiff@lists.maptools.org PACKAGE_STRING="LibTIFF Software $tfver" PACKAGE_TARNAME=tiff \
    PACKAGE_URL= PACKAGE_VERSION=$tfver SIZEOF_SIZE_T=$((bits / 8)) STRIP_SIZE_DEFAULT=8192 \
    TIFF_MAX_DIR_COUNT=1048576
  (cd "$tfsrc" && objs_lib libtiff.a "$t-gcc" "-O3 -DNDEBUG -std=gnu99 -fstrict-aliasing -D_FILE_OFFSET_BITS=64
      -I$work/tiff -I. -I$zinc" tif_aux.c tif_close.c tif_codec.c tif_color.c tif_compress.c tif_dir.c \
      tif_dirinfo.c tif_dirread.c tif_dirwrite.c tif_dumpmode.c tif_error.c tif_extension.c tif_fax3.c \
      tif_fax3sm.c tif_flush.c tif_getimage.c tif_hash_set.c tif_jbig.c tif_jpeg.c tif_jpeg_12.c tif_lerc.c \
      tif_luv.c tif_lzma.c tif_lzw.c tif_next.c tif_ojpeg.c tif_open.c tif_packbits.c tif_pixarlog.c \
      tif_predict.c tif_print.c tif_read.c tif_strip.c tif_swab.c tif_thunder.c tif_tile.c tif_version.c \
      tif_warning.c tif_webp.c tif_win32.c tif_write.c tif_zip.c tif_zstd.c)
  cp "$tfsrc"/{tiff,tiffio,tiffvers}.h "$work/tiff/tiffconf.h" "$prefix/include/"
  pc_file libtiff-4 "Tag Image File Format (TIFF) library." "$tfver" "zlib libjpeg" -ltiff "-I\${includedir}"
  echo "deps: $t tiff done ($((SECONDS - t0)) s)"
  # opus (floating point) from the source lists of its makefiles, with its run-time choice of the SSE
  # kernels: only their files are compiled for SSE, SSE2 and SSE4.1, as its own makefiles do. (Its
  # CMake files compiled every file with -mavx, which lets the compiler use AVX anywhere in it.) No
  # stack protector: it would need libssp in a static mingw link.
  echo "deps: $t opus"
  t0=$SECONDS
  local osrc over; osrc=$(srcof opus)
  over=$(sed -n 's/^PACKAGE_VERSION="\(.*\)"/\1/p' "$osrc/package_version")
  mkdir -p "$work/opus" "$prefix/include/opus"
  printf '#define PACKAGE_VERSION "%s"\n' "$over" >"$work/opus/config.h"
  local oflags="-O3 -DNDEBUG -DHAVE_CONFIG_H -DOPUS_BUILD -DENABLE_HARDENING -DVAR_ARRAYS -DOPUS_HAVE_RTCD
    -DOPUS_X86_MAY_HAVE_SSE -DOPUS_X86_MAY_HAVE_SSE2 -DOPUS_X86_MAY_HAVE_SSE4_1 -I$work/opus -I. -Iinclude -Icelt
    -Isilk -Isilk/float"
  [ "${t%%-*}" = x86_64 ] && oflags+=" -DOPUS_X86_PRESUME_SSE -DOPUS_X86_PRESUME_SSE2"
  (cd "$osrc" && objs_lib libopus.a "$t-gcc" "$oflags" $(mk_list celt_sources.mk CELT_SOURCES) \
      $(mk_list silk_sources.mk SILK_SOURCES SILK_SOURCES_FLOAT) $(mk_list opus_sources.mk OPUS_SOURCES OPUS_SOURCES_FLOAT) &&
   objs_lib libopus.a "$t-gcc" "$oflags -msse" $(mk_list celt_sources.mk CELT_SOURCES_SSE) &&
   objs_lib libopus.a "$t-gcc" "$oflags -msse2" $(mk_list celt_sources.mk CELT_SOURCES_SSE2) &&
   objs_lib libopus.a "$t-gcc" "$oflags -msse4.1" $(mk_list celt_sources.mk CELT_SOURCES_SSE4_1) \
      $(mk_list silk_sources.mk SILK_SOURCES_SSE4_1))
  # No AVX anywhere: none of its kernels is chosen for it (the VEX form of any instruction counts).
  if [ "$("$t-objdump" -d "$prefix/lib/libopus.a" | grep -cE '[[:space:]]v[a-z0-9]+[[:space:]].*%[xy]mm')" != 0 ]; then
    echo "deps: $t libopus.a has AVX instructions" >&2
    return 1
  fi
  cp "$osrc"/include/*.h "$prefix/include/opus/"
  pc_file opus "Opus IETF audio codec" "$over" "" -lopus "-I\${includedir}/opus"
  echo "deps: $t opus done ($((SECONDS - t0)) s)"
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
