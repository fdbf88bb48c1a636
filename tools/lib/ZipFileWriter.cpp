// Zip archives written with minizip (see ZipFileWriter.h).
#include "ZipFileWriter.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zvtools {

// Builds the archive on disk and hands it back in memory: the entries are written in order to the
// file at `scratch`, which is then read back and deleted. The first failing entry ends the loop,
// and any failure gives an empty vector instead of a partial archive.
std::vector<uint8_t> BuildZip(const std::vector<ZipEntry> &entries, const std::string &scratch) {
    zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return {};
    bool ok = true;
    for (const ZipEntry &entry : entries) {
        zip_fileinfo info = {};
        const uLong flags = entry.utf8Name ? (1u << 11) : 0u;
        const int method = entry.deflate ? Z_DEFLATED : 0;
        const char *password = entry.encrypt ? "zv" : nullptr;
        uLong crc = 0;
        // The encryption header that minizip writes ahead of the data holds a check value taken
        // from the CRC, so an enciphered entry needs it before its first byte is written.
        if (password) crc = crc32(0, reinterpret_cast<const Bytef *>(entry.data.data()), static_cast<uInt>(entry.data.size()));
        if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password,
                                    crc, 0, flags, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        // An entry without data, such as a folder, skips the write but is still opened and closed,
        // which gives it its header.
        if (!entry.data.empty() &&
            zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK)
            ok = false;
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    // Runs after a failed entry too, to release the handle. Closing writes the central directory,
    // so the file can be read back only after this.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    std::vector<uint8_t> bytes;
    if (ok) {
        std::ifstream in(scratch, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(scratch.c_str());
    return bytes;
}

}  // namespace zvtools
