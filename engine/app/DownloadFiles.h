// The files of the download service: unpacking a downloaded zip archive into a folder, moving the
// folder of pending downloads into the data folder at start, and the folder helpers they share.
// Paths are UTF-8 with "/" (or "\") separators.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What one archive may unpack to.
struct UnzipLimits {
    uint64_t totalBytes = uint64_t(1) << 30;  // all its files together: 1 GiB
    uint32_t entries = 10000;                 // files and folders
    // An archive that unpacks to more than `ratioFromBytes` (16 MiB) unpacks to at most `ratio`
    // times its own size.
    uint32_t ratio = 200;
    uint64_t ratioFromBytes = uint64_t(16) << 20;
};

// What keeps a name from being written in a folder.
enum class NameFault { kNone, kEmpty, kOutside, kUnfit };
// Checks a name to be written below a folder (an archive's entry, a downloaded file's name from its
// URL; UTF-8, "/" or "\" separators; a folder's ends in one) and gives the path it names there in
// `path`, with "/" separators and without "." parts and doubled separators, which Windows passes
// over too (a folder that names the folder itself gives ""). kEmpty for the empty name (no
// separator either). kOutside for a name that leaves the
// folder: a root ("/", and so a share's "//"), a drive ("C:" first) or a ".." part. kUnfit for one
// that Windows cannot make as it stands: a device name (CON, NUL, COM1, "aux.txt"...) as any part;
// a character below 0x20 or one of < > : " | ? * (a colon after the first part would name a
// stream); a part ending in "." or a blank, which Windows drops; a part longer than 255 UTF-16
// units; bytes that are no UTF-8; a file that names the folder itself. Everything else is a name:
// "%", dots inside a part or before it, blanks before it.
NameFault CheckNameInFolder(const std::string &name, bool folder, std::string &path);

// Unpacks a zip archive (minizip) into `destination` (a folder, made when missing), all or
// nothing. The archive is `archive`, its bytes in memory in pieces (a download's body as it
// arrived); `name` names it in the reports. Its three parts say what each promises: reading and
// checking the archive (ZipReader.h), the unpack's own folder, its record and the clearing of
// what earlier unpacks left (UnpackRecord.h), and putting the files in place (UnpackPlacement.h).
//
// Every entry is checked before anything is written: an empty name, or one that leaves
// `destination` (a root, a drive, a ".." part) is refused, and so is one that Windows cannot make
// (a device name, a character it refuses, a part ending in a dot or a blank, a part longer than 255
// characters), and with it the whole archive; so are two entries that name one file in any letter
// case as Windows compares names (FileNameCase.h: "É" and "é" too), or with the trailing dots and
// blanks Windows drops, a file and a folder of one name, a file of the archive where `destination`
// holds a folder or the reverse, and an archive beyond `limits` by the sizes its entries declare.
// Any other name is unpacked as it stands, its "." parts and doubled separators taken as Windows
// takes them. Names are UTF-8 when the entry says so, otherwise in the code page of the current
// language. An archive of no entry unpacks to nothing: true, and `destination` is not made.
//
// A name may also give a file or folder by another of its names: the short (8.3) name Windows (and
// Wine) gives a long one ("LONGFI~1.TXT" or "LONG~LMQ.TXT" for "LongFileName.txt"). Each entry goes
// where the names on disk lead it, under the name the file or folder already has there: the file
// it replaces keeps the name it is found by. One that leads into an unpack's own folder is refused,
// and so are two that lead to one file or folder, or that are one once unpacked. A file that
// appears where an entry goes while the files are put in place (another name of a file the unpack
// placed, another program's file) stops the moves, which are undone, and stays as it is.
//
// An entry that unpacks to more bytes than it declared stops the unpack, and so does `cancel`
// (may be null) once it is set: before the clearing of an earlier unpack's next file (put back or
// deleted), the next entry, the next piece of one, the next move into place, or the next file set
// aside that is deleted. A crash midway loses no file: each one replaced is in its place or set
// aside in the unpack's folder, where the next unpack into `destination` finds it. A folder of an
// earlier unpack whose record does not read is left as it is and named in `note` (may be null;
// empty when there is none), since old copies of files may lie in it. Once all 100 names of an
// unpack's folder are taken, every unpack into `destination` is refused, saying so.
//
// A call of the system that fails is never taken for an answer: what cannot be told (what stands
// at a path, a record, a file's bytes) refuses the unpack rather than decide, naming the path.
//
// False with a reason in `report` (may be null) when the archive cannot be read, is refused, an
// entry cannot be read, written or moved, an earlier unpack's folder cannot be cleared, or the
// unpack is cancelled: then nothing of it is left (the folders this call made included, but what
// the system would not remove, which the report names) and every file it would have replaced is
// as it was, or set aside with the record that puts it back, which the report names. Nothing is
// written outside `destination` by name: a link inside it (a folder of the target that leads
// elsewhere) is written through, as the file system does, and the file it leads to is replaced
// and set aside like any other.
bool UnzipDownloadBytes(const std::vector<std::string> &archive, const std::string &name,
                        const std::string &destination, std::string *report, const UnzipLimits &limits = UnzipLimits(),
                        const std::atomic<bool> *cancel = nullptr, std::string *note = nullptr);
// The same for the archive in the file `zip`.
bool UnzipDownload(const std::string &zip, const std::string &destination, std::string *report,
                   const UnzipLimits &limits = UnzipLimits(), const std::atomic<bool> *cancel = nullptr,
                   std::string *note = nullptr);

// For tests: the move number `move` (0 the first) of every unpack's moves into place (a file set
// aside, a file put in place) fails as if the system had refused it; -1: none. With `crash` the
// unpack stops there as if the program had ended, putting nothing back and leaving its folder.
void SetUnzipMoveFault(int move, bool crash);
// For tests: the deletion number `deletion` (0 the first) of the files an unpack set aside, once
// every file is in place, fails as if the file were held open (it stays); -1: none. With `crash`
// the unpack stops there as if the program had ended, leaving its folder.
void SetUnzipDeleteFault(int deletion, bool crash);
// For tests: `hook` (null: none) is called before each entry is unpacked, again before each is
// put in place, and once before the files set aside are deleted, with the number of these steps
// before it (the entries' unpacking first, then their placing) and the unpack's cancel flag.
using UnzipStepHook = void (*)(int step, const std::atomic<bool> *cancel);
void SetUnzipStepHook(UnzipStepHook hook);
// For tests: `hook` (null: none) is called after each file or folder that the clearing of an
// earlier unpack's folder deletes, with the count it deleted before, and the unpack's cancel flag.
void SetUnzipClearHook(UnzipStepHook hook);

// Creates every missing folder along `path` up to its last "/" or "\" (the part after it is a file
// name), below the deepest that is there (links followed), adding each one made to `made` (may be
// null). False when one cannot be created, when something else than a folder stands along it, or
// when the system cannot tell what does.
bool MakeDirectories(const std::string &path, std::vector<std::string> *made = nullptr);
// Removes the folders named (those MakeDirectories made), the deepest first; one that is missing or
// not empty stays.
void RemoveFolders(std::vector<std::string> folders);

// Moves the content of the folder `source` into `destination` (made when missing): subfolders by a
// recursive move after which they are removed, files over their namesakes. Entries whose names
// begin with "." are left. False for an empty argument, a missing source, the same folder in any
// letter case, or at the first entry that cannot be moved (the rest stays in the source).
bool MoveFolderTree(const std::string &source, const std::string &destination);

// At start: moves the content of data folder + "_NetDownloadData" into the data folder and removes
// that folder (it stays when something could not be moved). `dataFolder` ends in "/".
void RemoveDownloadFolder(const std::string &dataFolder);
