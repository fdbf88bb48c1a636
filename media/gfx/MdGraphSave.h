// Saving the draw target or a graph as an image file: a rectangle is locked as a base image and
// written by the image savers (MdImageSave.h). File types: 0 BMP, 1 JPEG, 2 PNG, 3 DDS; any other
// type saves nothing and returns 0. File names are in the layer's current character code. Each
// returns the saver's result: 0, or -1 with the old file (if any) left as it was; a rectangle outside
// the target or graph gives -1 without a log line.
#pragma once

int SaveDrawTargetToFile(int left, int top, int right, int bottom, const char *name, int type, int jpegQuality,
                         int jpegFlag, int pngLevel);
int SaveDrawTargetAsJpeg(int left, int top, int right, int bottom, const char *name, int quality, int flag);
// A whole texture graph saved as DDS keeps every face and mip level.
int SaveGraphToFile(int graph, int left, int top, int right, int bottom, const char *name, int type, int jpegQuality,
                    int jpegFlag, int pngLevel);
int SaveGraphAsPng(int graph, int left, int top, int right, int bottom, const char *name, int level);
