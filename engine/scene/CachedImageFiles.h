// Files the program writes while it runs (the file command's screenshots) or makes anew (the
// screen captures pictures show) may be files that pictures show already: dropping the file's
// cached sources makes their next use read the file again.
#pragma once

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
