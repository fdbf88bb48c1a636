// The graphic cache: the engine loads every image it draws by file name. Character chips, tile sets,
// panoramas, fogs and the images inside message text are loaded once, cut into a grid of pieces and
// kept under their names for the rest of the run (LoadGraphic); images that belong to one owner
// (window images, icons) are loaded outside the cache (LoadSplitGraphic). Names are relative to the
// game folder (GetGameFolderText). Every failure is reported through the error reporter and leaves
// the cache as it was, so the next load of the name tries again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GraphicCache {
    // The index of each loaded name (exactly as the caller passed it), given in loading order.
    std::map<std::string, int32_t> GraphicIndex;
    // Per index: the graph of the whole image, then the pieces row by row, left to right.
    std::vector<std::vector<int32_t>> GraphicLists;
    // Per index: pieces across and down.
    std::vector<int32_t> SplitX, SplitY;

    // Loads name unless it is cached: unitMode 1 takes nx and ny as the piece size in pixels,
    // otherwise as the piece counts. Piece (j, i) is the rectangle (j * pw, i * ph, pw, ph) with
    // pw = width / nx and ph = height / ny (a remainder at the right and bottom is in no piece).
    // True when cached already, for an empty name and on success; false after a report (a missing
    // file, an unreadable image, a movie name, a split of 0 or larger than the image).
    bool LoadGraphic(int nx, int ny, int unitMode, const std::string &name);
    // Reloads every cached image from its file, in name order: mode 0 into the existing whole-image
    // graphs (every handle stays valid), mode 1 as new graphs with the recorded split (made before
    // the old ones go), any other mode only reads each file. False, after a report, at the first
    // missing file; the entries after it keep their old images.
    bool ReLoadGraphic(int mode);
    // Deletes every graph of every entry and empties the cache. True.
    bool ReleaseAllGraphics();
    // The graph list of a cached name, or null.
    const std::vector<int32_t> *Find(const std::string &name) const;
};

GraphicCache &GetGraphicCache();

// Loads one image outside the cache: with pieceList and nx or ny above 1, the list is emptied and
// receives the whole graph and the nx x ny pieces as LoadGraphic cuts them. quiet: no report for a
// missing file. The whole graph, or -1 (pieceList untouched).
int LoadSplitGraphic(int nx, int ny, std::vector<int32_t> *pieceList, bool quiet, const std::string &name);

// A file of the game through the file layer (archives included): false when it cannot be opened;
// `bytes` is empty when it opened but could not be read whole.
bool ReadGameImageFile(const std::string &path, std::vector<uint8_t> &bytes);
// A graph made from an image file's bytes (-1 for none or an undecodable image).
int GraphFromImageBytes(const std::vector<uint8_t> &bytes);
// True for names ending in ".mp4", ".ogv", ".mpg" or ".avi" in any letter case.
bool IsMovieName(const std::string &name);
