#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, skipping what is already there.
set -euo pipefail

pkgs=(
  cmake ninja-build pkg-config python3 dpkg-dev nasm ccache
  g++ clang libclang-rt-14-dev lld
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine64 xvfb x11-utils libgl1-mesa-dri imagemagick fonts-ipafont-gothic fonts-dejavu-core fonts-ipamj-mincho
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libogg-dev libvorbis-dev
  libopus-dev libopusfile-dev libtheora-dev libminizip-dev libbullet-dev libpixman-1-dev libfreetype-dev
  libswscale-dev libsamplerate0-dev libsoundtouch-dev libglm-dev libcurl4-openssl-dev
  nlohmann-json3-dev
  vorbis-tools opus-tools lame libmpg123-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  pulseaudio pulseaudio-utils sox
  # A tagger: the ID3v2 tags of the tests of sounds behind stacked tags (tests/windows/SystemSoundFiles.h).
  id3v2
  # The zip tool writes archives of the unzip tests (cmake/ZipTestData.cmake).
  zip
  # Key presses for the demo run without a display (scripts/run-demo.sh).
  xdotool
  # H.264 and MPEG decoding for Wine's movie players, and the writer of the movie tests' files.
  gstreamer1.0-libav ffmpeg
  # Wine's decoders read ASF (WMA sounds, WMV movies) only through the "ugly" set's demuxer and MPEG
  # program streams (".mpg" movies) only through the "bad" set's.
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad
)

# Root does it directly; anyone else through sudo.
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The mingw compilers with the posix thread model (std::thread and std::mutex in the tests).
for t in x86_64-w64-mingw32 i686-w64-mingw32; do
  for l in gcc g++; do
    [ -x "/usr/bin/$t-$l-posix" ] && as_root update-alternatives --set "$t-$l" "/usr/bin/$t-$l-posix" >/dev/null 2>&1 || true
  done
done
# scripts/deps.sh fetches Debian's source packages: it needs a deb-src entry.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup: adding a deb-src entry for bookworm"
  as_root tee /etc/apt/sources.list.d/zevud-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  as_root apt-get update -qq
fi
echo "setup: done"
