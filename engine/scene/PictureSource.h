// The picture source cache: pictures show image files, movies and screen captures, often one file
// in many pictures and again and again, so each source is loaded once per split and its graphs are
// handed to every picture that shows it (Picture::AssignPictureSource). The key is the name exactly
// as given (letter case included) with the two split counts; the first matching entry serves.
// The handles belong to the cache: pictures never release them.
//
// Special names: "<SCREENSHOT>" and "<MAP_SCREENSHOT>" take the last whole-screen and map-screen
// capture graphs of the screen state. A movie whose path holds "_loop." or "_LOOP." loops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bits of CacheFlags.
constexpr int32_t kPictureSourceMovie = 1;
constexpr int32_t kPictureSourceLoops = 2;

// The split product at which a show refuses a picture; sources never cut more pieces.
constexpr int64_t kMaxPicturePieces = 10000;

struct PictureSourceCache {
    std::vector<std::string> CacheName;
    std::vector<int32_t> CacheSplitX, CacheSplitY;
    std::vector<int32_t> CacheGraph;
    std::vector<std::vector<int32_t>> CachePieces;
    std::vector<int32_t> CacheFlags;
    std::vector<int32_t> CacheWidth, CacheHeight;
    std::vector<int32_t> CachePieceWidth, CachePieceHeight;

    size_t Size() const { return CacheName.size(); }
    // The first entry of (name, splitX, splitY), or -1.
    int Find(const std::string &name, int32_t splitX, int32_t splitY) const;
    // Releases every graph and piece and empties every column. A capture's graph belongs to the
    // screen state and is left to it (only its pieces are released here).
    void ReleaseAll();
    // After a graphics reset: mode 0 reloads each image file into its graph; mode 1 releases the
    // graph and pieces of every file, movies included, loads it afresh and cuts it again. Captures
    // are left to RetakeCaptures.
    void ReloadAll(int32_t mode);
    // The capture entries take the screen state's capture graphs as they are now (remade after a
    // graphics reset) and are cut again into their split; their old pieces are released.
    void RetakeCaptures();
};

PictureSourceCache &GetPictureSourceCache();

// "<SCREENSHOT>" or "<MAP_SCREENSHOT>": a name whose graph is one of the screen state's captures.
bool IsCaptureSourceName(const std::string &name);

// The pieces of a width x height graph split x by y, row by row, each width / x by height / y;
// a split of 0 or below makes none.
std::vector<int32_t> CutPictureSourcePieces(int graph, int32_t splitX, int32_t splitY, int32_t width, int32_t height);

// The movie volume (0..10000) for a volume percent: 10000 - trunc((100 - v)^3) / 100, with v held to
// 0..100 first.
int32_t MovieVolumeFromPercent(int32_t percent);
