// The program's services (see ProgramServices.h).
#include "app/ProgramServices.h"

#include "app/ErrorReporter.h"
#include "app/SubsystemSteps.h"
#include "text/EngineText.h"
#include "data/GameSettings.h"
#include "text/MessageCatalogue.h"

#include "MdFile.h"
#include "MdImageLayer.h"
#include "MdMediaServices.h"
#include "MdMersenneTwister.h"
#include "MdArchive.h"

#include <functional>

namespace {

// Kept at file scope because the service lambdas capture nothing; a second MakeProgramDataServices
// call therefore changes the hooks of services made earlier too.
ProgramHooks g_hooks = {nullptr, nullptr};

// While set, reports go to this capture instead (the basic-settings loads of the start-up).
std::vector<std::string> *g_reportCapture = nullptr;

}  // namespace

// Finds the size by seeking to the end, then rewinds and reads. An empty file succeeds with an
// empty `out`. When opening or seeking fails, `out` keeps its old content; after a short read it
// has the full size with zeros at the tail, so use it only on true.
bool ReadFileThroughLayer(const std::string &path, std::vector<uint8_t> &out) {
    const std::u16string wide = Utf8ToWideString(path);
    const FILE_STREAM stream = OpenFileStream(wide.c_str(), 0, 1, 0);
    if (!stream) return false;
    bool ok = SeekFileStream(stream, 0, 2) == 0;
    const int64_t size = ok ? TellFileStream(stream) : -1;
    ok = size >= 0 && SeekFileStream(stream, 0, 0) == 0;
    if (ok) {
        out.assign(static_cast<size_t>(size), 0);
        size_t done = 0;
        // One read may deliver less than asked: 10 bytes can arrive as 6 and then 4. A read of 0
        // ends the loop, which would otherwise never finish.
        while (done < out.size()) {
            const size_t got = ReadFileStream(out.data() + done, 1, out.size() - done, stream);
            if (got == 0) break;
            done += got;
        }
        ok = done == out.size();
    }
    CloseFileStream(stream);
    return ok;
}

DataServices MakeProgramDataServices(const ProgramHooks &hooks) {
    g_hooks = hooks;
    // Starts from the defaults so that services not replaced below keep a working entry.
    DataServices s = MakeDefaultDataServices();
    s.readFile = ReadFileThroughLayer;
    s.renameFile = RenameLooseFileNoReplace;
    s.messageBox = [](const std::string &text, const std::string &caption, int style) {
        // Without a hook the answer is 1, as if OK had been pressed.
        return g_hooks.messageBox ? g_hooks.messageBox(text, caption, style) : 1;
    };
    s.reportError = [](bool flushSaves, const std::string &line1, const std::string &line2, const std::string &line3) {
        // A capture takes precedence over the reporter; empty lines are dropped, and flushSaves
        // has no effect on this path.
        if (g_reportCapture) {
            for (const std::string *line : {&line1, &line2, &line3})
                if (!line->empty()) g_reportCapture->push_back(*line);
            return;
        }
        ReportError(flushSaves, line1, line2, line3);
    };
    s.reportBeforeExit = [](const std::string &line) {
        // Neither captured nor dropped: the program ends right after it.
        if (!IsErrorReporterSilent()) {
            ReportError(true, line, std::string(), std::string());
            return;
        }
        // This path bypasses ReportError, so the pending saves are written here, before the box
        // waits for the player.
        RUN_SUBSYSTEM_STEP(flushPendingSaveWrites);
        if (g_hooks.messageBox) g_hooks.messageBox(line, kReportBoxCaption, kDataMsgOk);
    };
    s.exitProcess = [](int code) {
        if (g_hooks.exitProgram) g_hooks.exitProgram(code);
    };
    return s;
}

int LoadGameSettingsShowingDamage(const std::string &path, bool showMessages) {
    std::vector<std::string> reports;
    std::vector<std::string> *previous = g_reportCapture;
    // Points at a local vector, so the previous value must be back before this function returns.
    // It is restored before the box opens, and restoring rather than clearing lets calls nest.
    g_reportCapture = &reports;
    const int result = LoadGameSettings(path, showMessages);
    g_reportCapture = previous;
    if (!reports.empty()) {
        std::string text;
        // Joins the lines with a break between them only: "a" and "b" become "a\r\nb".
        for (const std::string &line : reports) text += (text.empty() ? "" : "\r\n") + line;
        GetDataServices().messageBox(text, kReportBoxCaption, kDataMsgOk);
    }
    return result;
}

void InstallFileLayerMediaServices() {
    InitArchiveLayer();
    MEDIA_SERVICES &m = g_MediaServices;
    // Here and below only null entries are filled, so one installed earlier stays.
    if (!m.InitArchiveReader) m.InitArchiveReader = InitArchiveLayer;
    if (!m.EndArchiveReader) m.EndArchiveReader = EndArchiveLayer;
    if (!m.InstallDefaultFileSystem) m.InstallDefaultFileSystem = [] { return SetFileSystemFuncs(nullptr); };
    if (!m.RegisterFileHandleType) m.RegisterFileHandleType = InitFileAccess;
    if (!m.RemoveFileHandleType) m.RemoveFileHandleType = EndFileAccess;
}

void InstallImageLayerMediaServices() {
    MEDIA_SERVICES &m = g_MediaServices;
    if (!m.InitBaseImageSystem) m.InitBaseImageSystem = InitBaseImageLayer;
    if (!m.TermBaseImageSystem) m.TermBaseImageSystem = TerminateBaseImageLayer;
    if (!m.SeedMersenneTwister) m.SeedMersenneTwister = [](unsigned seed) {
        // Inside the lambda the name means the layer's own function, not the table entry; the
        // wrapper adds the status 0 the entry returns.
        SeedMersenneTwister(seed);
        return 0;
    };
}
