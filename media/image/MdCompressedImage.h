// Expansion of block-compressed images (DXT1 to DXT5) into 32-bit ARGB pixels.
#pragma once

#include "MdBaseImageRecord.h"

// Replaces the blocks of a DXT1..DXT5 image by ARGB32 pixels in place: the top level of each face
// (six faces when the face count is not 0), a pitch of ceil(width / 4) x 16 bytes and ceil(height / 4)
// x 4 rows a face. DXT2 and DXT4 colours are un-premultiplied. The mip count becomes 1; width, height
// and face count stay. With freeOld the old pixels are freed. Returns 0 (at once for plain pixels);
// -1 for BC7 and unknown codes, sizes that are not positive or too large, or a failed allocation,
// the image then unchanged.
int ExpandCompressedBaseImage(BASEIMAGE *image, int freeOld);

// Decodes one 4 x 4 block of format code 1..5 into 16 pixels (0xAARRGGBB, row by row). Returns
// -1 for other codes.
int DecodeCompressedBlock(int formatCode, const uint8_t *block, uint32_t *pixels);
