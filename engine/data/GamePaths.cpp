// The paths of a game's files (see GamePaths.h).
#include "data/GamePaths.h"

#include "data/DataServices.h"
#include "text/EngineText.h"

#include "MdPlatformFs.h"

#include <string_view>

std::string MakeDirectoriesBelow(const std::string &path, const std::string &base) {
    std::string rest = ReplaceAllText(ReplaceAllText(path, "\\", "/"), "..", "");
    std::string folder = ReplaceAllText(base, "//", "/");
    // The folders are made below the base: never beside it when the base lacks its separator.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    // Folders are named from the caller's current folder, so a relative base works as well as a
    // full one.
    while (rest.size() > 1) {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) break;
        const std::string component = rest.substr(0, slash);
        rest.erase(0, slash + 1);
        if (component.empty()) continue;  // a leading or doubled "/" names no folder
        folder += component;
        folder.push_back('/');
        PlatCreateFolder(Utf8ToWideString(folder).c_str());
    }
    return rest;
}

std::string MakeDirectoriesForPath(const std::string &path, const std::string &base) {
    std::string rest = MakeDirectoriesBelow(path, base);
    PlatSetCurrentFolder(Utf8ToWideString(base).c_str());
    return rest;
}

namespace {

// The game folder with "/" separators, ending in "/"; empty when there is none.
std::string GameFolderWithSlash() {
    std::string folder = ReplaceAllText(GetGameFolderText(), "\\", "/");
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace

std::string PathInGameFolder(const std::string &name) { return GameFolderWithSlash() + name; }

std::string MakeFoldersInGameFolder(const std::string &name) {
    const std::string folder = GameFolderWithSlash();
    if (!folder.empty() && !PlatIsFolder(Utf8ToWideString(folder).c_str())) {
        // Each missing level from the first: "-f" may name a folder below another.
        for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
            if (folder[at - 1] == '/' || folder[at - 1] == ':') continue;  // a root, a drive, a doubled "/"
            PlatCreateFolder(Utf8ToWideString(folder.substr(0, at)).c_str());
        }
    }
    return MakeDirectoriesBelow(name, folder);
}

bool IsWindowsDeviceName(std::string_view component) {
    // The name before the first "." with its trailing blanks removed is what Windows matches.
    const size_t dot = component.find('.');
    std::string_view name = component.substr(0, dot);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string upper;
    for (char c : name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    static const char *const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char *n : kNames)
        if (upper == n) return true;
    if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
        const std::string_view tail = std::string_view(upper).substr(3);
        if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
        // Superscript one, two and three (UTF-8) count as digits for devices too.
        if (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3") return true;
    }
    return false;
}

bool IsSafeGamePath(const std::string &pathString, int /*strict*/) {
    const std::string_view path(pathString.c_str());  // what a system call would see
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    if (path.find("..") != std::string_view::npos) return false;
    if (path.find_first_of(":%") != std::string_view::npos) return false;
    if (path.find("./") != std::string_view::npos || path.find(".\\") != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (IsWindowsDeviceName(component)) return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}
