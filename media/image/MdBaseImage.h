// Base images: allocation and release of pixel memory, views, single-pixel access, and the whole-image
// blits, clears and fills built on the converting blit.
#pragma once

#include "MdBaseImageRecord.h"
#include "MdColorFormat.h"
#include "MdPixelConvert.h"
#include "MdRect.h"

#include <cstdint>

// ---- Allocation ---------------------------------------------------------------------------------
// Each sets the format, width and height, a pitch of width x bytes per pixel rounded up to a multiple
// of 4, mip and face count 0, and allocates pitch x height bytes (not cleared). 0, or -1 with a null
// pixel pointer when the size is negative, too large or cannot be allocated.

int AllocBaseImageARGB32(int width, int height, BASEIMAGE *image);
int AllocBaseImageXRGB32(int width, int height, BASEIMAGE *image);
int AllocBaseImageRGB24(int width, int height, BASEIMAGE *image);
int AllocBaseImagePalette8(int width, int height, BASEIMAGE *image, int paletteAlpha);
// Four 32-bit float channels (16 bytes a pixel).
int AllocBaseImageARGBF32(int width, int height, BASEIMAGE *image);
// The whole format, palette included, copied from `format`.
int AllocBaseImageWithColorData(int width, int height, const COLOR_FORMAT *format, BASEIMAGE *image);
// Frees the pixels when present and clears every field. Returns 0.
int FreeBaseImagePixels(BASEIMAGE *image);

// A view of the rectangle [left, right) x [top, bottom) of a plain one-level source (mip count 0 or
// 1): the source record with the rectangle's size, the same pitch and the pixels at (left, top). The
// view does not own its pixels. -1 for an empty or outlying rectangle.
int MakeSubBaseImageView(const BASEIMAGE *source, int left, int top, int right, int bottom, BASEIMAGE *view);

// The highest palette index present in a 1-byte plain image (255 at once when met, 0 when empty);
// -1 for other images.
int GetMaxPaletteIndexUsed(const BASEIMAGE *image);

// ---- Single pixels ------------------------------------------------------------------------------

// The 2-, 3- or 4-byte pixel at (x, y) as 0xAARRGGBB with each channel's bits at the top of its byte
// (a 5-bit 31 reads 248); 0 for other pixel sizes or an image without pixels. No bounds check.
uint32_t ReadBaseImagePixelARGB(const BASEIMAGE *image, int x, int y);
// The pixel at (x, y) as 0..255 channels (null outputs skipped); block-compressed images are first
// expanded in place. -1 outside the image, for unsupported float widths or pixel sizes.
int ReadBaseImagePixel(BASEIMAGE *image, int x, int y, int *r, int *g, int *b, int *a);
// Writes the pixel at (x, y) from 0..255 channels. -1 outside the image or for unsupported float
// widths.
int WriteBaseImagePixel(BASEIMAGE *image, int x, int y, int r, int g, int b, int a);

// ---- Blits and fills ----------------------------------------------------------------------------

// Copies a width x height rectangle from (srcX, srcY) of the source to (dstX, dstY) of the destination
// through the converting blit (palettes remapped when they differ), clipped to both images;
// block-compressed images are expanded first (-1 when that fails). Returns 0.
int BltBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE *source,
                     BASEIMAGE *destination);
// The whole source at (dstX, dstY).
int BltBaseImageAt(int dstX, int dstY, BASEIMAGE *source, BASEIMAGE *destination);
// Sets the bytes of the rectangle (clipped to the image) to 0. -1 when x or y lies beyond the image,
// the size is not positive or the image is block-compressed.
int ClearBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height);
// Fills the rectangle (clipped) with one value: the red argument for 1-byte pixels, else the packed
// colour. -1 as for the clear.
int FillBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height, int r, int g, int b, int a);
// Fills every pixel as FillBaseImageRect does. Returns 0 (-1 for block-compressed images).
int PaintWholeBaseImage(BASEIMAGE *image, int r, int g, int b, int a);
