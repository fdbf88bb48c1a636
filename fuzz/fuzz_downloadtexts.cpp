// The texts of a download request: URL splitting (a host without blanks, a path without line breaks,
// a port in range), the file name of a URL, the POST content split, the Content-Length reading
// (within 0..the body limit, or -1) and a redirect's Location (the text split in two at the place
// its first byte names: an HTTP or HTTPS URL, or nothing).
#include "app/Download.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    DownloadUrlParts parts;
    if (SplitDownloadUrl(text, parts)) {
        if (parts.host.empty() || parts.port == 0 || parts.path.empty() || parts.path[0] != '/') abort();
        if (parts.host.find_first_of(" \r\n") != std::string::npos) abort();
        if (parts.path.find_first_of("\r\n") != std::string::npos) abort();
    }
    const std::string name = DownloadFileNameFromUrl(text);
    if (name.size() > text.size() && name != "index.htm") abort();
    std::string type, body;
    SplitPostContent(text, type, body);
    if (body.size() > text.size() || body.find('\0') != std::string::npos) abort();
    const int64_t length = ParseContentLength(text);
    if (length < -1 || length > kDownloadBodyLimit) abort();
    if (size > 0) {
        const size_t cut = 1 + data[0] % size;
        std::string next = ResolveRedirectUrl(text.substr(1, cut - 1), text.substr(cut));
        for (char &c : next) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (!next.empty() && next.rfind("http://", 0) != 0 && next.rfind("https://", 0) != 0) abort();
    }
    return 0;
}
