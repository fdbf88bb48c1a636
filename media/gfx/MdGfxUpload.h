// What both hardware back ends share when they put an image's pixels into a texture: the transfer
// options, the bytes of one cube face of a base image, and the conversion of a rectangle of one
// face (with its alpha image) into the texture's colour format.
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"

#include <cstdint>

// The options of a transfer: the converting blit's mirroring, and the graph's transparent colour
// turned into alpha (only where the texture has alpha and no alpha image is given).
enum { TRANSFER_OPTION_MIRROR = 0x1, TRANSFER_OPTION_KEY_TO_ALPHA = 0x2 };

// The bytes of one face of the image (0 when unknown).
int64_t BaseImageFaceBytes(const BASEIMAGE &image);

// The rectangle of face `face` of image (with the alpha image when it has pixels covering the
// rectangle) converted into format at (x, y) of dst. The rectangle must lie inside the image. 0, -1.
int ConvertImageFaceRect(const BASEIMAGE &image, const BASEIMAGE *alphaImage, int face, const MD_RECT &rect,
                         uint8_t *dst, int dstPitch, const COLOR_FORMAT *format, int x, int y, int options,
                         uint32_t colorKey);
