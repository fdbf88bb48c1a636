// The archive writer: builds a resource archive (header, data area, enciphered and compressed
// table block) from a tree of files, and reads a folder into such a tree.
#pragma once

#include "KiroCode.h"

#include <cstdint>
#include <string>
#include <vector>

enum KiroCompression {
    KIRO_AUTO = -1,      // LZ where it makes the file smaller, Huffman where it saves enough
    KIRO_STORE = 0,
    KIRO_LZ = 1,
    KIRO_HUFFMAN = 2,
    KIRO_LZ_HUFFMAN = 3, // Huffman over the LZ stream
};

struct KiroNode {
    std::string name; // UTF-8; empty for the root
    bool isDirectory = false;
    uint64_t creationTime = 0, lastAccessTime = 0, lastWriteTime = 0; // Win32 file times
    std::vector<uint8_t> data;
    int compression = KIRO_AUTO; // this file's coding; KIRO_AUTO takes the options' one
    std::vector<KiroNode> children;
};

struct KiroOptions {
    bool encipher = true;
    bool useKeyText = false; // else the default key text
    std::string keyText;     // bytes, at most 63 used
    int huffmanSpanKB = 255; // 255: whole streams; else first and last span KB only
    int codePage = 65001;    // of the names
    uint16_t keyType = 0;    // upper 16 bits of the flags field
    bool compressTable = true;
    int compression = KIRO_AUTO;
    // KIRO_AUTO keeps the Huffman stage of a file only when it saves at least this share (in
    // percent) of the bytes it codes: decoding it costs more than reading the bytes it saves.
    int huffmanMinSavingPercent = 10;
    LzEncodeOptions lz;
    // Refuse names that cannot be read back as they were packed (KiroNameProblem) and names of
    // one folder that differ only in case. Off only where tests build hostile archives.
    bool checkNames = true;
};

// Why a name cannot be a file or folder of an archive, or NULL when it can. A name is one
// component: not empty, not "." or "..", without "\" or "/" (the reader splits paths at both, so
// such a name could never be found; and since a run of separators counts as one, no lookup can
// name an empty component either), without control characters or the characters Windows file
// names cannot hold (: * ? " < > |). The packer refuses such names and the extractor skips them.
const char *KiroNameProblem(const std::string &utf8Name);

// Builds the archive image. Returns false (with a message) when a name is refused (above), a
// name cannot be written in the code page, or a file is too large for the coders.
bool BuildKiroArchive(const KiroNode &root, const KiroOptions &options, std::vector<uint8_t> &out,
                      std::string *error);

// Reads a folder with all its files and subfolders (sorted by name) into a tree. A symbolic link
// is followed only to a file or folder inside `folder`; a link leading out of it, nowhere, or
// into a loop is an error, as is anything that is neither a file nor a folder.
bool ReadFolderTree(const std::string &folder, KiroNode *root, std::string *error);
// Writes the tree's files and subfolders below `folder` (created when missing).
bool WriteFolderTree(const KiroNode &root, const std::string &folder);
// Packs a folder into an archive file (written whole: a failure leaves an old archive as it was).
// *size gets the archive's size. False with a message.
bool PackKiroFolder(const std::string &folder, const std::string &archivePath, const KiroOptions &options,
                    size_t *size, std::string *error);

struct RESOURCE_ARCHIVE;
// Writes every file of an open archive below `folder`. Names that could lead outside it (see
// KiroNameProblem) are skipped and reported, as are files whose data does not decode. Nothing is
// written through a symbolic link found below `folder`, and an existing file is replaced only
// with `overwrite`; each file left alone is reported. Returns the number of files written.
int ExtractKiroArchive(RESOURCE_ARCHIVE *archive, const std::string &folder, std::vector<std::string> *problems,
                       bool overwrite = false);

// Whole files. A file is written through a temporary file beside it that replaces the old one only
// once it is complete (MdAtomicWrite.h): a failed write leaves the old file as it was.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &data);
bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data);

// Unix seconds to a Win32 file time and back.
uint64_t UnixTimeToFileTime(int64_t seconds);
int64_t FileTimeToUnixTime(uint64_t fileTime);
