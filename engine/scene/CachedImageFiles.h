// Files the program writes while it runs (the file command's screenshots) or makes anew (the
// screen captures pictures show) may be files that pictures show already: dropping the file's
// cached sources makes their next use read the file again.
// Pictures also tell which files they let go: once a frame the released files that no picture
// shows any more leave the picture source cache, so their images do not stay loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The name as the cached names are compared: "\" read as "/" and ASCII letters in upper case.
std::string CachedImageNameKey(std::string_view name);

// Makes the next use of a file read it again. `name` is relative to the data folder, as pictures
// name their files; a leading data folder name (GetDataFolderText, any letter case) is cut first.
// Releases the graph and pieces of every picture source cache entry of the file (names compared
// by CachedImageNameKey, whatever the split) and removes the entries, then attaches the pictures
// that show the file again (PictureLinks::reattachPicturesOf). A name nothing holds changes nothing.
void InvalidateCachedImageFile(const std::string &name);

class PictureList;

// The files pictures let go: the released names, and the picture that released each.
struct ReleasedPictureFiles {
    std::map<std::string, int> files;
    std::map<std::string, int32_t> releasers;
};
ReleasedPictureFiles &ReleasedPictureFileRegistry();

// A picture shows a file (kind -1: the name leaves the released set) or lets one go (any other
// kind adds it; kind 0 also records `number` as the picture that released it). An empty name is
// passed over.
void TrackReleasedPictureFile(int kind, int32_t number, const std::string &name);
// For every released file that no picture of the list shows (same name, compared exactly; the
// picture that released it does not count), releases the graphs and pieces of its cache entries
// and removes them. Then forgets every released file. Names nothing caches change nothing.
void PurgeReleasedPictureFiles(const PictureList &pictures);
// The released files the next purge looks at.
size_t ReleasedPictureFileCount();
