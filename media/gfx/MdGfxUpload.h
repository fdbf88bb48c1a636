// What both hardware back ends share when they put an image's pixels into a texture: the transfer
// options, the bytes of one cube face of a base image, and the conversion of a rectangle of one
// face (with its alpha image) into the texture's colour format.
#pragma once

#include "MdBaseImage.h"
#include "MdGraph.h"
#include "MdRect.h"

#include <cstdint>

// The options of a transfer: the converting blit's mirroring, and the graph's transparent colour
// turned into alpha (only where the texture has alpha and no alpha image is given).
enum { TRANSFER_OPTION_MIRROR = 0x1, TRANSFER_OPTION_KEY_TO_ALPHA = 0x2 };

// The side of the brightness volume: the texel (x, y, z) stands for the colour (2x, 2y, 2z).
constexpr int kBrightnessVolumeSide = 128;

// Fills the brightness volume's 128 x 128 x 128 texels of four bytes at texels (rows rowPitch bytes
// apart, slices slicePitch): the colour (2x, 2y, 2z) at full brightness with the same hue and
// saturation (RGBToMaxBrightness), red, green and blue in bytes 2, 1 and 0 and 255 in byte 3; a
// texel whose x, y and z are all below 8 is white.
void FillBrightnessVolume(uint8_t *texels, size_t rowPitch, size_t slicePitch);

// The bytes of one face of the image (0 when unknown).
int64_t BaseImageFaceBytes(const BASEIMAGE &image);

// The rectangle of face `face` of image (with the alpha image when it has pixels covering the
// rectangle) converted into format at (x, y) of dst. The rectangle must lie inside the image. 0, -1.
int ConvertImageFaceRect(const BASEIMAGE &image, const BASEIMAGE *alphaImage, int face, const MD_RECT &rect,
                         uint8_t *dst, int dstPitch, const COLOR_FORMAT *format, int x, int y, int options,
                         uint32_t colorKey);

// Piece i of an upload of the image rectangle at (imageX, imageY), width x height, to (x, y) of the
// graph: with layout 1 the source image's tile i, else the graph's draw entry i, clipped to it
// (blocks: to whole 4 x 4 blocks). The tile, with the rectangles in its texture and in the image; null
// when the piece takes nothing of the rectangle.
const TEXTURE_TILE *ClipUploadPiece(GRAPH_RECORD *graph, int layout, int i, int imageX, int imageY, int width,
                                    int height, int x, int y, int blocks, MD_RECT *textureRect, MD_RECT *imageRect);

// Each piece of an upload that takes part of the rectangle (ClipUploadPiece), in order:
// piece(tile, textureRect, imageRect) gives 0 or -1, and the first -1 ends the upload with -1.
template <class Piece>
int ForEachUploadPiece(GRAPH_RECORD *graph, int layout, int imageX, int imageY, int width, int height, int x, int y,
                       bool blocks, Piece piece) {
    const int pieces = layout == 1 ? graph->source->tileCount : graph->drawEntryCount;
    for (int i = 0; i < pieces; ++i) {
        MD_RECT textureRect, imageRect;
        const TEXTURE_TILE *tile = ClipUploadPiece(graph, layout, i, imageX, imageY, width, height, x, y, blocks ? 1 : 0,
                                                   &textureRect, &imageRect);
        if (tile && piece(tile, textureRect, imageRect) < 0) return -1;
    }
    return 0;
}
