// The files of the download service: unpacking a downloaded zip archive into a folder, moving the
// folder of pending downloads into the data folder at start, and the folder helpers they share.
// Paths are UTF-8 with "/" (or "\") separators.
#pragma once

#include <string>

// Unpacks the zip archive `zip` (minizip) into `destination` (a folder, made when missing). Every
// entry name is checked before anything is written: a name with a drive or stream colon, a leading
// "/" or "\", a ".." or a device name is refused, and so is the whole archive. Names are UTF-8 when
// the entry says so, otherwise in the code page of the current language. Each file is written whole
// (MdAtomicWrite.h). False with a reason in `report` (may be null) when the archive cannot be read,
// holds a refused name, or an entry cannot be read or written; the files written before the
// failure stay, no file is left half written, and nothing is written outside `destination`.
bool UnzipDownload(const std::string &zip, const std::string &destination, std::string *report);

// Creates every missing folder along `path` up to its last "/" or "\" (the part after it is a file
// name). False when one cannot be created.
bool MakeDirectories(const std::string &path);

// Moves the content of the folder `source` into `destination` (made when missing): subfolders by a
// recursive move after which they are removed, files over their namesakes. Entries whose names
// begin with "." are left. False for an empty argument, a missing source, the same folder in any
// letter case, or at the first entry that cannot be moved (the rest stays in the source).
bool MoveFolderTree(const std::string &source, const std::string &destination);

// At start: moves the content of data folder + "_NetDownloadData" into the data folder and removes
// that folder (it stays when something could not be moved). `dataFolder` ends in "/".
void RemoveDownloadFolder(const std::string &dataFolder);
