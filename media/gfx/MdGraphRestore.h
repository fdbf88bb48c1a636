// Graph restore and reload: after a device reset re-creates every texture empty, each graph is filled
// again from the restore source it keeps (its image file, image in memory or base image). A reload
// pass decodes each file or image in memory once for the graphs that follow one another in slot
// order (all cells of a sheet), and refills a block-compressed source once. The same machinery
// reloads one graph from a file on demand.
#pragma once

// 1 when a restore callback is installed (always after the media layer's start, which installs the
// default, ReloadAllGraphs, with SetGraphRestoreCallback(null)).
int HasGraphRestoreCallback();
// Runs the restore callback with asynchronous loading off, then lets the fonts rebuild their glyph
// caches. Called after the device and its empty textures exist again and the graphs that are not
// kept on a reset have gone. Returns 0.
int RestoreGraphContents();
// The default restore callback: every graph with a restore source is filled again; a graph whose
// image cannot be decoded keeps its empty texture (logged) and the pass goes on. Returns 0.
int ReloadAllGraphs();
// Reloads an image file (name in the layer's current character code) into an existing graph of the
// same size. 0 or -1.
int ReloadGraphFile(const char *name, int handle, int reverse);
int ReloadGraphFileW(const char16_t *name, int handle, int reverse);
