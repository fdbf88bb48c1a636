// What the data loaders need from the rest of the program, behind one seam: reading a whole file
// (the file layer with its archives in the game), moving a broken file aside, message boxes, the
// error reporter and the process exit. The program installs its own; the defaults work on loose
// files and write messages to stderr, which is what the tools and the native tests want.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Message-box styles, with the values of the Win32 flags so a Windows host can pass them on.
enum DataMessageBoxStyle : int {
    kDataMsgOk = 0x0,
    kDataMsgOkCancel = 0x1,
    kDataMsgYesNo = 0x4,
    kDataMsgSystemModal = 0x1000,
};
// The answer of a Yes/No box that means Yes.
constexpr int kDataMsgAnswerYes = 6;

struct DataServices {
    // Reads the whole file at `path` (UTF-8) into `out`. False when it is missing or unreadable.
    std::function<bool(const std::string &path, std::vector<uint8_t> &out)> readFile;
    // Renames `from` to `to`; fails (false) when `to` exists or the rename is impossible.
    std::function<bool(const std::string &from, const std::string &to)> renameFile;
    // Shows a message box; returns the button pressed (1 OK, 2 Cancel).
    std::function<int(const std::string &text, const std::string &caption, int style)> messageBox;
    // The engine's central error reporter: three text lines.
    std::function<void(bool flushSaves, const std::string &line1, const std::string &line2,
                       const std::string &line3)>
        reportError;
    // A report right before the program ends (a file that fails its integrity check): it must be
    // seen, so the program shows it in a message box where the error reporter would be silent.
    // Unset: reportError.
    std::function<void(const std::string &line1)> reportBeforeExit;
    // Ends the process. A host that returns (tests, fuzzing) lets the caller report a failure.
    std::function<void(int exitCode)> exitProcess;
};

// The services in use (main thread only).
DataServices &GetDataServices();
// The defaults described above.
DataServices MakeDefaultDataServices();

// Installs services for a scope and restores the previous ones at its end (tests and fuzz targets).
class ScopedDataServices {
public:
    explicit ScopedDataServices(DataServices services);
    ~ScopedDataServices();
    ScopedDataServices(const ScopedDataServices &) = delete;
    ScopedDataServices &operator=(const ScopedDataServices &) = delete;

private:
    DataServices saved_;
};

// Default file access on loose files (UTF-8 paths; wide names on Windows).
bool ReadLooseFile(const std::string &path, std::vector<uint8_t> &out);
bool RenameLooseFileNoReplace(const std::string &from, const std::string &to);
// Writes a loose file whole, creating or replacing it through a temporary file beside it (so a
// failure leaves the old file as it was); with createFolders its missing folders are made first.
bool WriteLooseFile(const std::string &path, const std::vector<uint8_t> &bytes, bool createFolders = true);

// Folders the loaders build their paths from (set by the start-up): the game folder (the
// executable folder followed by the data folder text) and the data folder text ("Data/").
const std::string &GetGameFolderText();
void SetGameFolderText(const std::string &folder);
const std::string &GetDataFolderText();
void SetDataFolderText(const std::string &folder);
