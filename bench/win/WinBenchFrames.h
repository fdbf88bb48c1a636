// Frames and processor time of a game that this process plays (RunGame on a thread of its own),
// under wine64, as the system counts them:
// - frames: the turns of the frame loop and the frames it presented, counted by probes in the
//   loop's steps (input poll, flip, hot keys), not derived from the wall time;
// - processor time: Linux's accounting of this process (every thread, ended ones too: user and
//   system time in /proc/<pid>/stat), of the game's thread (its run time in nanoseconds,
//   /proc/<pid>/task/<tid>/schedstat) and of the wineserver, which serves every message peek,
//   wait and window call of the program; not the program's own GetProcessTimes.
// - the pacing share: the game thread's run time from the end of one frame (after the hot keys) to
//   the start of the next (the flip, or the input poll of an undrawn frame): the frame wait with the
//   loop's message pump; the present's share: the flip itself.
// Drive Z: is Linux's root. Wine's server opens the files a program opens, so /proc/self is the
// wineserver's: this process and the game's thread are found by a name given to the thread
// (SetThreadDescription, which Wine hands on to Linux).
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GameDescription.h"
#include "MdClock.h"
#include "MdGfxDispatch.h"
#include "app/SubsystemSteps.h"

namespace winbench {

// ---- Files of /proc ----------------------------------------------------------------------------

// A file of /proc read again and again through one handle (each read from the start makes the
// kernel write it anew).
class ProcFile {
public:
    ProcFile() = default;
    explicit ProcFile(const std::string &path) { Open(path); }
    ~ProcFile() { Close(); }
    ProcFile(const ProcFile &) = delete;
    ProcFile &operator=(const ProcFile &) = delete;

    bool Open(const std::string &path) {
        Close();
        std::wstring name = L"Z:";
        for (char c : path) name += c == '/' ? L'\\' : wchar_t(c);
        handle_ = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        return IsOpen();
    }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (IsOpen()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    // The whole text; empty when it cannot be read.
    std::string Read() const {
        if (!IsOpen()) return {};
        char buffer[1024];
        OVERLAPPED at = {};
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer - 1, &got, &at)) return {};
        return std::string(buffer, got);
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline std::string ReadProcText(const std::string &path) { return ProcFile(path).Read(); }

// The numeric entries of a folder of /proc.
inline std::vector<int> ProcNumbers(const std::string &folder) {
    std::vector<int> numbers;
    std::wstring pattern = L"Z:";
    for (char c : folder) pattern += c == '/' ? L'\\' : wchar_t(c);
    pattern += L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return numbers;
    do {
        wchar_t *end = nullptr;
        const long n = std::wcstol(found.cFileName, &end, 10);
        if (end && *end == 0 && n > 0) numbers.push_back(int(n));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return numbers;
}

// User and system time in seconds of a /proc/.../stat text (clock ticks of 1/100 s); -1 when unreadable.
inline double StatCpuSeconds(const std::string &stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // After the command's closing parenthesis: state (field 3) ... utime (14), stime (15).
    const char *p = stat.c_str() + close + 1;
    double utime = 0, stime = 0;
    for (int field = 3; field <= 15; ++field) {
        while (*p == ' ') ++p;
        if (!*p) return -1;
        if (field == 14) utime = std::strtod(p, nullptr);
        if (field == 15) stime = std::strtod(p, nullptr);
        while (*p && *p != ' ') ++p;
    }
    return (utime + stime) / 100.0;
}

inline std::string TrimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// ---- This process, its game thread and the wineserver ---------------------------------------------

struct LinuxThread {
    int pid = 0, tid = 0;
};

// Gives the calling thread a name of its own and finds it among the threads of the processes named
// like this program's file (Linux keeps 15 characters of a name).
inline LinuxThread FindCallingLinuxThread() {
    char name[16];
    std::snprintf(name, sizeof name, "zvb%08x", unsigned(std::random_device()()));
    typedef HRESULT(WINAPI * SetDescription)(HANDLE, PCWSTR);
    const auto describe = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!describe) return {};
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    describe(GetCurrentThread(), wide.c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring base = exe;
    base = base.substr(base.find_last_of(L"\\/") + 1);
    std::string program(base.begin(), base.end());
    program = program.substr(0, 15);
    // The processes of this program's name first, then every process.
    const std::vector<int> pids = ProcNumbers("/proc");
    for (bool named : {true, false}) {
        for (int pid : pids) {
            const bool same = TrimmedLine(ReadProcText("/proc/" + std::to_string(pid) + "/comm")) == program;
            if (same != named) continue;
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            for (int tid : ProcNumbers(tasks))
                if (TrimmedLine(ReadProcText(tasks + "/" + std::to_string(tid) + "/comm")) == name) return {pid, tid};
        }
    }
    return {};
}

// The wineserver's /proc/<pid>/stat: the file the server opens for /proc/self/stat.
inline ProcFile &WineserverStat() {
    static ProcFile stat("/proc/self/stat");
    return stat;
}

inline double WineserverCpuSeconds() {
    const std::string text = WineserverStat().Read();
    if (text.find("(wineserver") == std::string::npos) return -1;
    return StatCpuSeconds(text);
}

// ---- Probes in the frame loop ----------------------------------------------------------------------

struct FrameProbes {
    LinuxThread thread;
    ProcFile processStat, threadSchedStat;   // read by the measuring thread
    ProcFile probeSchedStat;                 // read by the game thread
    void (*poll)() = nullptr;
    void (*flip)() = nullptr;
    void (*keys)() = nullptr;
    bool inPacing = false;
    uint64_t pacingFrom = 0;
    std::atomic<uint64_t> turns{0}, drawn{0}, pacingNs{0}, presentNs{0};
    // Frame starts (µs, the media layer's clock) as the pacing ended them.
    std::vector<uint64_t> starts = std::vector<uint64_t>(1 << 17);
    std::atomic<size_t> startCount{0};
    std::atomic<bool> running{false};
    // Called on the game's thread at its first frame and when the program begins to end.
    void (*atFirstFrame)() = nullptr;
    void (*atEnd)() = nullptr;
    void (*abortDownload)() = nullptr;
};

inline FrameProbes &Probes() {
    static FrameProbes probes;
    return probes;
}

inline uint64_t RunNanoseconds(const ProcFile &schedStat) { return std::strtoull(schedStat.Read().c_str(), nullptr, 10); }

// Each reading costs a request to the wineserver (some 35 µs): three a frame.
inline uint64_t EndPacing() {
    FrameProbes &p = Probes();
    const uint64_t now = RunNanoseconds(p.probeSchedStat);
    if (!p.inPacing) return now;
    p.pacingNs += now - p.pacingFrom;
    p.inPacing = false;
    const size_t n = p.startCount.load(std::memory_order_relaxed);
    if (n < p.starts.size()) {
        p.starts[n] = GetSystemMicroseconds();
        p.startCount.store(n + 1, std::memory_order_release);
    }
    return now;
}

inline void ProbeKeys() {
    FrameProbes &p = Probes();
    if (p.keys) p.keys();
    p.pacingFrom = RunNanoseconds(p.probeSchedStat);
    p.inPacing = true;
}

inline void ProbeFlip() {
    FrameProbes &p = Probes();
    const uint64_t from = EndPacing();
    if (p.flip) p.flip();
    p.presentNs += RunNanoseconds(p.probeSchedStat) - from;
    ++p.drawn;
}

// The first step of every end of the program.
inline void ProbeEnd() {
    FrameProbes &p = Probes();
    if (p.atEnd) p.atEnd();
    if (p.abortDownload) p.abortDownload();
}

inline void ProbePoll() {
    FrameProbes &p = Probes();
    if (!p.running) {
        // The game's own steps are in place by its first frame: the flip and the hot keys are
        // wrapped now, on the game's thread.
        p.flip = g_SubsystemSteps.flipScreen;
        p.keys = g_SubsystemSteps.runDebugHotKeys;
        g_SubsystemSteps.flipScreen = ProbeFlip;
        g_SubsystemSteps.runDebugHotKeys = ProbeKeys;
        p.running = true;
        if (p.atFirstFrame) p.atFirstFrame();
    }
    if (p.inPacing) EndPacing();
    ++p.turns;
    if (p.poll) p.poll();
}

// On the thread that will run the game, before it runs it: finds the thread and this process in
// /proc and puts the probes into the input poll and the end (the game's other steps are wrapped at
// its first frame). False when /proc cannot be read this way.
inline bool InstallFrameProbes() {
    FrameProbes &p = Probes();
    p.thread = FindCallingLinuxThread();
    if (!p.thread.pid) return false;
    const std::string process = "/proc/" + std::to_string(p.thread.pid);
    const std::string task = process + "/task/" + std::to_string(p.thread.tid) + "/schedstat";
    if (!p.processStat.Open(process + "/stat") || !p.threadSchedStat.Open(task) || !p.probeSchedStat.Open(task))
        return false;
    WineserverStat();
    p.poll = g_SubsystemSteps.pollInput;
    g_SubsystemSteps.pollInput = ProbePoll;
    p.abortDownload = g_SubsystemSteps.abortDownload;
    g_SubsystemSteps.abortDownload = ProbeEnd;
    return true;
}

// ---- Samples and what lies between two --------------------------------------------------------------

struct FrameSample {
    double wall = 0;                  // s, the performance counter
    uint64_t turns = 0, drawn = 0;
    double processCpu = 0, wineserverCpu = 0, threadCpu = 0, pacingCpu = 0, presentCpu = 0;  // s
    size_t starts = 0;
};

inline double CounterSeconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / frequency;
}

inline FrameSample TakeFrameSample() {
    FrameProbes &p = Probes();
    FrameSample s;
    s.wall = CounterSeconds();
    s.turns = p.turns;
    s.drawn = p.drawn;
    s.pacingCpu = double(p.pacingNs.load()) / 1e9;
    s.presentCpu = double(p.presentNs.load()) / 1e9;
    s.starts = p.startCount.load(std::memory_order_acquire);
    s.processCpu = StatCpuSeconds(p.processStat.Read());
    s.threadCpu = double(RunNanoseconds(p.threadSchedStat)) / 1e9;
    s.wineserverCpu = WineserverCpuSeconds();
    return s;
}

inline const char *RendererName() {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D11: return "Direct3D 11";
    case GRAPHICS_API_D3D9: return "Direct3D 9";
    default: return "software";
    }
}

struct FrameFigures {
    double seconds = 0, framesPerSecond = 0, drawnPerSecond = 0;
    double processCores = 0, wineserverCores = -1, threadCores = 0, pacingCores = 0, presentCores = 0;
    double pacingShare = 0;          // of the process's processor time
    double intervalMedianMs = 0, intervalP99Ms = 0;
    uint64_t frames = 0;
};

inline FrameFigures Figures(const FrameSample &a, const FrameSample &b) {
    FrameFigures f;
    f.seconds = b.wall - a.wall;
    if (f.seconds <= 0) return f;
    f.frames = b.turns - a.turns;
    f.framesPerSecond = double(f.frames) / f.seconds;
    f.drawnPerSecond = double(b.drawn - a.drawn) / f.seconds;
    f.processCores = (b.processCpu - a.processCpu) / f.seconds;
    if (a.wineserverCpu >= 0 && b.wineserverCpu >= 0) f.wineserverCores = (b.wineserverCpu - a.wineserverCpu) / f.seconds;
    f.threadCores = (b.threadCpu - a.threadCpu) / f.seconds;
    f.pacingCores = (b.pacingCpu - a.pacingCpu) / f.seconds;
    f.presentCores = (b.presentCpu - a.presentCpu) / f.seconds;
    f.pacingShare = f.processCores > 0 ? f.pacingCores / f.processCores : 0;
    std::vector<double> intervals;
    const FrameProbes &p = Probes();
    for (size_t i = a.starts + 1; i < b.starts; ++i) intervals.push_back(double(p.starts[i] - p.starts[i - 1]) / 1000.0);
    if (!intervals.empty()) {
        std::sort(intervals.begin(), intervals.end());
        f.intervalMedianMs = intervals[intervals.size() / 2];
        f.intervalP99Ms = intervals[std::min(intervals.size() - 1, size_t(std::ceil(intervals.size() * 0.99)) - 1)];
    }
    return f;
}

// One line: frames, their rate, the processor time in cores (1.00 = one core busy the whole time).
inline void PrintFigures(const char *label, const FrameFigures &f) {
    std::printf("%-12s %6.2f frames/s (%.2f drawn) over %.1f s; CPU %.3f cores (game thread %.3f: pacing %.3f, "
                "present %.3f), wineserver %.3f; pacing share %.0f %%; interval median %.2f ms, p99 %.2f ms\n",
                label, f.framesPerSecond, f.drawnPerSecond, f.seconds, f.processCores, f.threadCores, f.pacingCores,
                f.presentCores, f.wineserverCores, 100 * f.pacingShare, f.intervalMedianMs, f.intervalP99Ms);
}

// ---- Games in folders of their own, played by copies of this program -----------------------------

struct Renderer {
    const char *name;
    const char *key;  // its name on a command line
    const char *ini;  // the lines of "Game.ini" that choose it
};
inline const Renderer kRenderers[] = {
    {"software", "software", "SoftModeFlag=1\r\n"},
    {"Direct3D 11", "d3d11", "SoftModeFlag=0\r\n"},
    {"Direct3D 9", "d3d9", "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n"},
};

// The renderers named on the command line from argument `first` on (software, d3d11, d3d9); all
// when none is named.
inline std::vector<Renderer> ChosenRenderers(int argc, char **argv, int first) {
    std::vector<Renderer> chosen;
    for (const Renderer &r : kRenderers)
        for (int i = first; i < argc; ++i)
            if (std::string(argv[i]) == r.key) chosen.push_back(r);
    if (first >= argc) chosen.assign(std::begin(kRenderers), std::end(kRenderers));
    return chosen;
}

// The game of a description (a file beside the bench's source tree); false with a line printed.
inline bool AuthorGame(const std::filesystem::path &json, std::vector<GameFile> &files) {
    std::ifstream in(json, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (BuildGameFromJson(text.str(), files, error)) return true;
    std::printf("the game %s cannot be authored: %s\n", json.string().c_str(), error.c_str());
    return false;
}

// A new folder in the temporary folder with the game's files in Data/, the folder its captures go
// to (Data/Capture) and "Game.ini" (windowed, no frame skip, the renderer's lines).
inline std::filesystem::path MakeGameFolder(const char *prefix, const std::vector<GameFile> &files,
                                            const Renderer &renderer) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / (std::string(prefix) + std::to_string(std::random_device()()));
    fs::create_directories(folder / "Data" / "Capture");
    for (const GameFile &f : files) {
        fs::create_directories((folder / "Data" / f.name).parent_path());
        std::ofstream(folder / "Data" / f.name, std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    std::ofstream(folder / "Game.ini", std::ios::binary)
        << "Start=0\r\n" << renderer.ini << "WindowModeFlag=1\r\nFrameSkip=0\r\n";
    return folder;
}

inline std::filesystem::path ThisProgram() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return exe;
}

// Copies this program into the folder and runs the copy there with the arguments (its output goes
// to this program's); its exit code, or -1 when it did not start or end in time.
inline int RunCopyOfThisProgram(const std::filesystem::path &folder, const std::wstring &arguments, DWORD timeoutMs) {
    const std::filesystem::path copy = folder / ThisProgram().filename();
    std::filesystem::copy_file(ThisProgram(), copy, std::filesystem::copy_options::overwrite_existing);
    std::wstring line = L"\"" + copy.wstring() + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::fflush(stdout);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(), &si, &pi))
        return -1;
    int result = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        result = int(code);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

inline void RemoveFolder(const std::filesystem::path &folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace winbench
