// Image savers: a base image written as a BMP, DDS, JPEG or PNG file. Every saver writes through the
// file layer's write-only files (MdFile.h): the bytes go to a temporary file that replaces the old
// file only once it is complete, so a save that fails at any point (a refused write, an error of the
// codec library) leaves the old file as it was. Each returns 0 on success and -1 on failure, logged.
#pragma once

#include "MdBaseImageRecord.h"

// BMP: 8-bit palette images as 8-bit files with their palette; 16-, 24- and 32-bit images as 24-bit
// files; block-compressed images are expanded first. Other images (multi-channel formats, depths
// below 8) are refused with -1.
int WriteBaseImageBMPFile(const char16_t *fileName, const BASEIMAGE *image);
// DDS: images holds one image per face (six with cubeMap) and per level (mipCount of 2 or more),
// each face's levels from the largest down. The pixel format follows the first image: mask
// formats with their own masks, 8-bit channels with the masks of their byte order, 16- and 32-bit
// channels and DXT1..DXT5 blocks as FourCC formats; palette images are refused. Levels follow one
// another without padding.
int WriteBaseImageDDSFile(const char16_t *fileName, const BASEIMAGE *images, int cubeMap, int mipCount);
// JPEG at a quality of 0..100 (baseline); option has no effect.
int WriteBaseImageJPEGFile(const char16_t *fileName, const BASEIMAGE *image, int quality, int option);
// PNG at a zlib compression level (0..9, -1 the library's default): RGBA when the image has alpha,
// else RGB.
int WriteBaseImagePNGFile(const char16_t *fileName, const BASEIMAGE *image, int level);

// The codec adapters behind the JPEG and PNG savers. The wide name is used; only when it is null is
// charName (in the layer's character code) converted and used.
int EncodeJPEGFile(const char16_t *fileName, const char *charName, const BASEIMAGE *image, int quality);
int EncodePNGFile(const char16_t *fileName, const char *charName, const BASEIMAGE *image, int level);
