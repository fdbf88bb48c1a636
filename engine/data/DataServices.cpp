/*
 * Supplies the default services, working on loose files and stderr, and holds the set currently in
 * use. Loaders reach files, messages and the exit through GetDataServices, so replacing that one
 * object redirects them all. The two folder texts are kept here as well, as plain shared strings
 * that the setters overwrite.
 */
#include "data/DataServices.h"

#include "text/EngineText.h"

#include "MdAtomicWrite.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The game folder and the data folder text, each constructed at its first use (the program's
// global objects come to be in a fixed order, app/GlobalObjects.cpp).
std::string &GameFolderText() {
    static std::string text;
    return text;
}
std::string &DataFolderText() {
    static std::string text = "Data/";
    return text;
}

fs::path PathFromUtf8(const std::string &path) {
    // u8path is the C++17 way to say "these bytes are UTF-8"; on Windows it yields a wide path.
    return fs::u8path(path);
}

} // namespace

bool ReadLooseFile(const std::string &path, std::vector<uint8_t> &out) {
    std::error_code ec;
    fs::path p = PathFromUtf8(path);
    // Folders and missing paths are refused here, before a stream is opened on them.
    if (!fs::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.assign(static_cast<size_t>(size), 0);
    // An empty file skips the read and succeeds with an empty vector.
    if (size > 0 && !in.read(reinterpret_cast<char *>(out.data()), size)) return false;
    return true;
}

bool RenameLooseFileNoReplace(const std::string &from, const std::string &to) {
    std::error_code ec;
    fs::path src = PathFromUtf8(from), dst = PathFromUtf8(to);
    // Checked first because a rename can replace an existing file on some platforms. An error
    // while checking also refuses, since the target might exist.
    if (fs::exists(dst, ec) || ec) return false;
    if (!fs::exists(src, ec)) return false;
    fs::rename(src, dst, ec);
    return !ec;
}

bool WriteLooseFile(const std::string &path, const std::vector<uint8_t> &bytes, bool createFolders) {
    std::error_code ec;
    fs::path p = PathFromUtf8(path);
    if (createFolders && p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    // A failure to create the folders is not tested above; the result of the write decides.
    return WriteFileAtomically(Utf8ToWideString(path).c_str(), bytes.data(), bytes.size()) == 0;
}

DataServices MakeDefaultDataServices() {
    // The member reportBeforeExit stays unset, so a broken file is reported through reportError.
    DataServices s;
    s.readFile = ReadLooseFile;
    s.renameFile = RenameLooseFileNoReplace;
    s.messageBox = [](const std::string &text, const std::string &caption, int) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        // Answers 1, the OK button, so a Yes/No question does not count as answered Yes (6).
        return 1;
    };
    s.reportError = [](bool, const std::string &l1, const std::string &l2, const std::string &l3) {
        std::fprintf(stderr, "%s\n%s\n%s\n--------------------\n", l1.c_str(), l2.c_str(), l3.c_str());
    };
    s.exitProcess = [](int code) { std::exit(code); };
    return s;
}

DataServices &GetDataServices() {
    static DataServices services = MakeDefaultDataServices();
    return services;
}

// The member initialiser copies the current services before the body replaces them.
ScopedDataServices::ScopedDataServices(DataServices services) : saved_(GetDataServices()) {
    GetDataServices() = std::move(services);
}

// Nested scopes must end in reverse order, or an older set would be restored over a newer one.
ScopedDataServices::~ScopedDataServices() { GetDataServices() = std::move(saved_); }

const std::string &GetGameFolderText() { return GameFolderText(); }
void SetGameFolderText(const std::string &folder) { GameFolderText() = folder; }
const std::string &GetDataFolderText() { return DataFolderText(); }
void SetDataFolderText(const std::string &folder) { DataFolderText() = folder; }
