#!/usr/bin/env bash
# Writes the seeds of the image loaders' fuzz targets (fuzz/corpus/fuzz_image*): BMP, TGA, DDS, the
# layer's dumps and PNG from the project's writer (build/native/imagegen), JPEG, TIFF and an
# interlaced PNG from ImageMagick's convert (package imagemagick). fuzz_imageload gets files of every
# format, each with a steering byte after it (the fuzz target's last byte), and fuzz_imagesave files
# of every kind the savers meet, each with the byte that picks the saver. Run after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/imagegen
out=fuzz/corpus
[ -x "$gen" ] || { echo "make-image-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
command -v convert >/dev/null || { echo "make-image-seeds: convert is missing (package imagemagick)" >&2; exit 1; }
for t in bmp tga dds dump png jpeg tiff load save; do rm -rf "$out/fuzz_image$t"; done
"$gen" "$out"
mkdir -p "$out/fuzz_imagejpeg" "$out/fuzz_imagetiff" "$out/fuzz_imageload"
im() { convert -size 16x8 "$@"; }
j=$out/fuzz_imagejpeg
im gradient:red-blue -strip -quality 80 "$j/baseline.jpg"
im gradient:red-blue -strip -interlace JPEG "$j/progressive.jpg"
im gradient: -strip -colorspace Gray "$j/grey.jpg"
im gradient:red-blue -strip -colorspace CMYK "$j/cmyk.jpg"
im gradient:red-blue -strip -sampling-factor 2x2 -define jpeg:restart-interval=1 "$j/restarts.jpg"
t=$out/fuzz_imagetiff
im gradient:red-blue -strip -depth 8 -compress none -define tiff:rows-per-strip=3 "$t/none.tif"
im gradient:red-blue -strip -depth 8 -compress lzw "$t/lzw.tif"
im gradient:red-blue -strip -depth 8 -compress zip "$t/deflate.tif"
im gradient:red-blue -strip -depth 8 -compress rle "$t/packbits.tif"
im gradient:red-blue -strip -depth 16 -compress none "$t/sixteen.tif"
im gradient:red-blue -strip -depth 8 -alpha set -compress none "$t/alpha.tif"
im gradient:red-blue -strip -depth 8 -colors 8 -type Palette -compress none "$t/palette.tif"
im gradient: -strip -monochrome -compress group4 "$t/fax4.tif"
im gradient:red-blue -strip -depth 8 -compress none -define tiff:tile-geometry=16x16 "$t/tiled.tif"
im gradient:red-blue -strip -depth 8 -compress jpeg "$t/jpeg.tif"
convert -size 9x7 gradient: -strip -interlace PNG "$out/fuzz_imagepng/interlaced.png"
# Every format once for the loads, with steering bytes: plain; premultiplied with the transparent
# colour; mirrored into a Windows bitmap; header only.
steer=(00 06 48 01)
i=0
for f in "$out/fuzz_imagebmp/stored-24.bmp" "$out/fuzz_imagebmp/rle8.bmp" "$out/fuzz_imagetga/t10-32.tga" \
         "$out/fuzz_imagedds/dxt1.dds" "$out/fuzz_imagedump/palette.dbim" "$out/fuzz_imagedump/bgra8.bgra" \
         "$out/fuzz_imagepng/c6-8.png" "$out/fuzz_imagepng/c3-8-trns.png" "$out/fuzz_imagepng/interlaced.png" \
         "$j/baseline.jpg" "$t/lzw.tif"; do
  s=${steer[$((i % 4))]}
  cp "$f" "$out/fuzz_imageload/$(basename "$f")-$s"
  printf "\\x$s" >> "$out/fuzz_imageload/$(basename "$f")-$s"
  i=$((i + 1))
done
# The savers: BMP, PNG at level 6, DDS and JPEG at quality 90, in turn over images of every kind.
mkdir -p "$out/fuzz_imagesave"
save=(00 19 02 b7)
i=0
for f in "$out/fuzz_imagebmp/stored-8.bmp" "$out/fuzz_imagebmp/fields16-63488.bmp" "$out/fuzz_imagebmp/stored-32.bmp" \
         "$out/fuzz_imagedds/dxt5-mips.dds" "$out/fuzz_imagedds/d3d113.dds" "$out/fuzz_imagedds/rgb-mips.dds" \
         "$out/fuzz_imagedump/half2.dbim" "$out/fuzz_imagedump/bgra16.bgra" "$out/fuzz_imagepng/c3-8-trns.png" \
         "$out/fuzz_imagepng/c4-8.png" "$out/fuzz_imagepng/c6-16.png" "$j/grey.jpg"; do
  s=${save[$((i % 4))]}
  cp "$f" "$out/fuzz_imagesave/$(basename "$f")-$s"
  printf "\\x$s" >> "$out/fuzz_imagesave/$(basename "$f")-$s"
  i=$((i + 1))
done
echo "make-image-seeds: $(find "$out"/fuzz_image* -type f | wc -l) seeds"
