// The list file and the archive probe (see DataLocation.h).
#include "DataLocation.h"

#include "EnginePaths.h"
#include "MdArchive.h"
#include "text/EngineText.h"
#include "MdPlatformFs.h"
#include "data/CrtRandom.h"
#include "data/DataServices.h"

#include <vector>

const char *const kListFileNames[kListFileNameCount] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
const char *const kListFileExtensions[kListFileExtensionCount] = {".kiro", ".data",    ".pak", ".bin",
                                                                  ".assets", ".content", ".res", ".resource"};

void ScrambleListFileBytes(uint8_t *bytes, size_t size) {
    // A short buffer is left untouched, because the loop below runs up to the last byte but one of
    // a full list file.
    if (!bytes || size < kListFileSize) return;
    // The seed in byte 4 lies in front of the scrambled range, so it reads the same before and
    // after. That is what makes a second call undo the first.
    CrtSrand(bytes[4]);
    for (size_t i = kListFileScrambleBegin; i < kListFileScrambleEnd; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ (CrtRand() >> 12));
}

bool DecodeListFile(const uint8_t *stored, size_t size, std::string *keyText, int *extensionIndex) {
    if (!stored || size < kListFileSize) return false;
    // Works on a copy cut to the list file's size: the caller's bytes stay as stored, and whatever
    // follows in a longer input is ignored.
    std::vector<uint8_t> bytes(stored, stored + kListFileSize);
    ScrambleListFileBytes(bytes.data(), bytes.size());
    // Bytes 2 and 19 and the check byte lie outside the scrambled range, so the checks below see
    // them as they stand in the file.
    const size_t length = bytes[19];
    const int extension = bytes[2];
    if (bytes[kListFileSize - 1] != kListFileCheckByte || extension >= kListFileExtensionCount ||
        length > kListFileMaxKeyLength)
        return false;
    std::string key;
    // A length of 0 is valid and gives an empty key; the test also keeps the division from
    // dividing by zero.
    if (length > 0) {
        // The characters are spread evenly over the span. A length of 5 gives a step of 4541 and
        // the positions 30, 4571, 9112, 13653 and 18194. At the longest length, 127, the step is
        // 178 and the last position is 22458, still inside the file.
        const size_t step = kListFileKeySpan / length;
        for (size_t k = 0; k < length; ++k) {
            const char c = static_cast<char>(bytes[kListFileKeyBegin + k * step]);
            if (c == '\0') break;
            key.push_back(c);
        }
    }
    // The outputs are written only after every check has passed; either pointer may be null.
    if (keyText) *keyText = key;
    if (extensionIndex) *extensionIndex = extension;
    return true;
}

size_t ReadFileChunked(void *buffer, FILE *file, uint64_t size) {
    constexpr uint64_t kPiece = 0x7FFFFFFF;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const size_t want = static_cast<size_t>(size - done < kPiece ? size - done : kPiece);
        const size_t got = std::fread(out + done, 1, want, file);
        done += got;
        // A short read means the end of the file or an error. Both end the loop, and the caller
        // sees it by a result below the size asked for.
        if (got < want) break;
    }
    return static_cast<size_t>(done);
}

std::string LocateGameDataInFolder(const std::u16string &folder, std::string *extensionOut) {
    for (const char *name : kListFileNames) {
        for (const char *extension : kListFileExtensions) {
            const std::u16string path = folder + Utf8ToWideString(name) + Utf8ToWideString(extension);
            if (!PlatPathExists(path.c_str())) continue;
            // The first name that exists is the list file, valid or not. Only its first 23,736
            // bytes mean anything, so no more are read however large it is.
            FILE *f = PlatOpenFile(path.c_str(), "rb");
            // A file that exists but does not open ends the search as well; later names are not
            // tried.
            if (!f) return std::string();
            std::vector<uint8_t> bytes(kListFileSize);
            // Cuts the buffer to the bytes really read, so that DecodeListFile refuses a short
            // file by its size instead of decoding the zeros behind it.
            bytes.resize(ReadFileChunked(bytes.data(), f, bytes.size()));
            std::fclose(f);
            std::string key;
            int index = 0;
            if (!DecodeListFile(bytes.data(), bytes.size(), &key, &index)) return std::string();
            if (extensionOut) *extensionOut = kListFileExtensions[index];
            return key;
        }
    }
    return std::string();
}

std::string LocateGameData(int mode, std::string *extensionOut) {
    std::u16string folder;
    if (mode == -1) {
        folder = GetExeFolderWide();
    } else if (mode == 0) {
        std::u16string data = Utf8ToWideString(GetDataFolderText());
        // The folder text's last character is dropped and the platform's separator put in its
        // place, so "Data/" becomes "Data" plus that separator.
        if (!data.empty()) data.pop_back();
        folder = GetExeFolderWide() + data + PlatPathSeparator();
    } else {
        return std::string();
    }
    return LocateGameDataInFolder(folder, extensionOut);
}

namespace {

// Reads the bytes of the file's archive header: false when it cannot be opened; *got tells how
// many of them the file had. (The probe needs the open file and these bytes only.)
bool ReadArchiveHeaderBytes(const std::string &path, uint8_t (&bytes)[ARCHIVE_HEADER_SIZE], size_t *got) {
    FILE *f = PlatOpenFile(Utf8ToWideString(path).c_str(), "rb");
    if (!f) return false;
    *got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return true;
}

}  // namespace

int ProbeDataArchive(const std::string &path) {
    uint8_t bytes[ARCHIVE_HEADER_SIZE] = {};
    size_t got = 0;
    if (!ReadArchiveHeaderBytes(path, bytes, &got)) {
        // No such file: is there a folder of the name without its extension? Only a "." in the
        // last component starts an extension.
        const size_t dot = path.find_last_of('.');
        const size_t separator = path.find_last_of("/\\");
        // In "a.b/Data" the dot stands before the separator, so the whole path is tried as a
        // folder; "Data/Map.x" is tried as "Data/Map".
        const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
        const std::string folder = hasExtension ? path.substr(0, dot) : path;
        return PlatIsFolder(Utf8ToWideString(folder).c_str()) ? kProbeFolderInstead : kProbeMissing;
    }
    ARCHIVE_HEADER header;
    // The count read goes in with the bytes, so a short file is judged by its true length and not
    // by the zeros that fill the array. The header is used below only when it was found valid.
    switch (CheckArchiveHeader(bytes, got, &header)) {
    case ARCHIVE_HEADER_VALID:
        break;
    case ARCHIVE_HEADER_OTHER_VERSION:
        return kProbeArchiveOldVersion;
    default:
        return kProbeNotArchive;
    }
    switch (ArchiveKeyType(header)) {
    case 0:
        return kProbeArchiveKeyType0;
    case 300:
        return kProbeArchiveKeyType300;
    case 314:
        return kProbeArchiveKeyType314;
    default:
        return kProbeArchiveUnknownKeyType;
    }
}
