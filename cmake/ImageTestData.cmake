# Images ImageMagick (package imagemagick, scripts/setup.sh) makes for the image tests, at build time,
# into ${ZV_IMAGE_DATA_DIR}: a GIF and an icon that only the Windows Imaging Component decodes, each
# with a PNG of the same pixels that the layer's own decoders read; grey and CMYK JPEGs; a TIFF in
# strips. The tests report a missing file,
# and the tool that makes it, as a failure.
set(ZV_IMAGE_DATA_DIR ${CMAKE_BINARY_DIR}/image-data)
find_program(ZV_CONVERT convert)

set(zv_image_files)
# zv_image_file(<name> "<convert arguments that write it>")
function(zv_image_file name arguments)
  set(out ${ZV_IMAGE_DATA_DIR}/${name})
  separate_arguments(list UNIX_COMMAND "${arguments}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZV_IMAGE_DATA_DIR}
    COMMAND ${ZV_CONVERT} ${list} ${out}
    COMMENT "Making the image test file ${name}"
    VERBATIM)
  set(zv_image_files ${zv_image_files} ${out} PARENT_SCOPE)
endfunction()
# The same pixels again as a PNG (ImageMagick writes what it read).
function(zv_image_twin name source)
  set(out ${ZV_IMAGE_DATA_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${ZV_CONVERT} ${ZV_IMAGE_DATA_DIR}/${source} -define png:color-type=6 -depth 8 PNG32:${out}
    DEPENDS ${ZV_IMAGE_DATA_DIR}/${source}
    COMMENT "Making the image test file ${name}"
    VERBATIM)
  set(zv_image_files ${zv_image_files} ${out} PARENT_SCOPE)
endfunction()

if(ZV_CONVERT)
  # A palette GIF with a transparent colour, and a 32-bit icon with soft alpha.
  zv_image_file(pattern.gif "-size 37x23 gradient:red-blue -fill yellow -draw \"circle 18,11 18,3\" -fill none -draw \"rectangle 0,0 5,5\" -transparent red -colors 32")
  zv_image_twin(pattern-gif.png pattern.gif)
  zv_image_file(icon.ico "-size 32x32 radial-gradient:white-navy -alpha set -channel A -fx \"1-hypot(i-16,j-16)/23\" +channel -define icon:auto-resize=32")
  zv_image_twin(icon-ico.png icon.ico)
  # A grey and a CMYK JPEG, and a TIFF of 7 rows in strips of 3.
  zv_image_file(grey.jpg "-size 16x9 gradient:black-white -colorspace Gray -quality 90")
  zv_image_file(cmyk.jpg "-size 16x9 gradient:red-blue -colorspace CMYK -quality 90")
  zv_image_file(strips.tif "-size 5x7 gradient:red-blue -depth 8 -define tiff:rows-per-strip=3 -compress none")
else()
  message(STATUS "convert not found (package imagemagick): the WIC image tests will fail")
endif()
add_custom_target(image_test_data ALL DEPENDS ${zv_image_files})
