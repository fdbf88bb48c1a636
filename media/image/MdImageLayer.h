// The image layer's start and end (run by the media layer's start-up and end) and the lookup tables
// it fills then: a byte clamp, YUV-to-RGB coefficients, and alpha multiply and divide tables.
#pragma once

#include <cstdint>

// Indices -512..767 clamped to 0..255; read through ClampToByte.
extern uint8_t ClampToByteTable[1280];
inline uint8_t ClampToByte(int value) { return ClampToByteTable[value + 512]; }

// Fixed point with 14 fraction bits (video-range BT.601), each 256 entries indexed by the sample.
enum { YUV_RED_FROM_V = 0, YUV_GREEN_FROM_U = 1, YUV_GREEN_FROM_V = 2, YUV_BLUE_FROM_U = 3, YUV_LUMA = 4 };
extern int32_t YuvToRgbTables[5][256];

// [a][b] = a x b / 255.
extern uint8_t AlphaMultiplyTable[256][256];
// [c][a] = 0 for a = 0, else min(c x 255 / a, 255).
extern uint8_t AlphaDivideTable[256][256];

// 1 once the start-up has moved the platform's image loader behind the built-in ones (the image
// loader table reads it).
extern int32_t PlatformLoadersLast;

// Creates the platform's imaging factory (a failure leaves none: images only it decodes then fail to
// load), sets PlatformLoadersLast and fills the tables. 0; -1 when already started.
int InitBaseImageLayer();
// Releases the imaging factory. 0; -1 when not started. The tables keep their values.
int TerminateBaseImageLayer();
int IsBaseImageLayerInitialised();

// The platform's imaging factory (an IWICImagingFactory on Windows), null when there is none.
void *GetWicImagingFactory();
// Platform halves: create and release the factory; both return 0.
int CreateWicFactory();
int ReleaseWicFactory();
