// The software graphics system without a window, for the fuzz targets and the benchmarks that draw
// or filter graphs: a graphics host that reports the layer as started, no log file, the image
// layer's lookup tables, and the software renderer at the given screen size (32-bit colour) with the
// back screen as draw target. Never part of the program.
#pragma once

namespace zvtools {

// Starts it once per process; later calls do nothing. 0, or -1 when the graphics start failed.
int StartHeadlessGraphics(int width, int height);

} // namespace zvtools
