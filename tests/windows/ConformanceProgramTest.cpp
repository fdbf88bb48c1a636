// The renderers held to one picture: the conformance games of the game writer
// (tests/conformance/conformance.json, and conformance-bilinear.json drawing bilinear) run in the
// program (Zevud.exe) on the software renderer, on Direct3D 11 and on Direct3D 9 ("Game.ini" picks
// the hardware renderer; the software one is where neither Direct3D library loads), and on Direct3D
// 9's fixed-function texture stages (a device without shaders). A game holds each scene still and saves the draw target as
// "Capture/<scene>.png"; every pixel of a hardware renderer's capture is held to the software
// renderer's by the scene's two limits (unit/ConformanceScenes.h). On a failure the pictures, a
// difference map and each scene's numbers go to the artifacts folder the log names. The harness also
// proves that it catches what it is for: a blend region's channel raised by 4, a picture moved by one
// pixel and a glyph removed from a capture each fail, naming scene and mode. On every renderer the
// Japanese glyphs in the face the player chooses where the game names none must be glyphs, not the
// face's missing-glyph box (a box is drawn alike everywhere, which the limits cannot see).
#include <windows.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GameDescription.h"
#include "TestFolders.h"
#include "unit/ConformanceScenes.h"
#include "windows/ClientPixels.h"
#include "windows/PrefixFontLink.h"
#include "windows/SentKeys.h"
#include "windows/ZevudProcess.h"

using namespace zevudtest;
using namespace conformance;

namespace {

// A run of the whole game (about 250 frames and the window's start) and of the demo (about 1,000
// frames, a walk and a save and load): far less than the tests' cap, which only a hang reaches.
constexpr int kRunTimeoutMs = int(kOutcomeCapMs);
constexpr int kDemoTimeoutMs = int(kOutcomeCapMs);
// The font of the game's texts, registered from the game folder as the program does.
constexpr const char *kJapaneseFont = "Z:/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// The reference is the program on a machine without Direct3D (Wine's overrides keep both libraries
// from loading), where it falls back to the software renderer with "SoftModeFlag=0": "SoftModeFlag=1"
// would also change what the engine itself draws (characters and the panorama at opacity 254, the
// message window's software path), which is no difference of the renderers. Every run is a test
// play whose "Log.txt" must name the renderer that drew, so that a run that fell back to another
// renderer (a reference that drew on Direct3D, say) fails instead of comparing a renderer with itself.
struct RendererRun {
    int renderer;
    const char *iniLines;
    const wchar_t *dllOverrides;  // empty: the machine's libraries
    const char *waitsFor;         // null: runs
    const wchar_t *wineD3DConfig; // null: Wine's Direct3D as configured; else its WINE_D3D_CONFIG
    const char *logLine;          // null: no log; else the program runs as a test play, which writes
                                  // "Log.txt", and the log must hold this line (the path taken)
    int games;                    // how many of the conformance games it plays, in their order (0: all)
    const char *movieLogLine;     // the first game's "Log.txt" names the way its Theora pictures took
};
// Direct3D 9's stage path: the back end chooses its shaders or the fixed-function texture stages by
// the shader versions the device reports, and Wine's Direct3D reports none when its configuration
// caps both shader models at 0. The program is the shipping one; only the device it finds differs.
// The stage run plays the first game alone: its scenes hold every blend, tone, fade and text the
// stages draw apart from the shaders; the other two add bilinear sampling and a smaller screen, which
// both paths of the back end draw alike (tolerances.md gives their numbers, measured once), and
// leaving them keeps the four runs near three minutes.
constexpr const wchar_t *kNoShaderDevice = L"MaxShaderModelVS=0,MaxShaderModelPS=0";
constexpr const char *kStagePathLogLine = "プログラマブルシェーダーを使用しません";
// The ways Theora frames reach their pictures (the movie scene): the processor's RGB image on the
// software renderer, the Y/UV filter's program on Direct3D 11, the decoder's video surface copied
// into the picture on Direct3D 9 (with and without shaders).
constexpr const char *kMovieImageLine = "ムービーのフレームを RGB 画像でグラフィックに転送します";
constexpr const char *kMoviePlanesLine = "ムービーのフレームを Y/UV フィルターで GPU で RGB に変換します";
constexpr const char *kMovieSurfaceLine = "ムービーのフレームをビデオサーフェスからグラフィックに転送します";
const RendererRun kRuns[] = {
    {kSoftware, "SoftModeFlag=0\r\n", L"d3d11,d3d9=d", nullptr, nullptr, "描画にはソフトウェアレンダラーを使用します", 0,
     kMovieImageLine},
    {kDirect3D11, "SoftModeFlag=0\r\n", L"", nullptr, nullptr, "描画には Direct3D 11 を使用します", 0, kMoviePlanesLine},
    {kDirect3D9, "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n", L"", nullptr, nullptr, "描画には Direct3D 9 を使用します", 0,
     kMovieSurfaceLine},
    {kDirect3D9Stages, "SoftModeFlag=0\r\nOld_DirectX_Use=1\r\n", L"", nullptr, kNoShaderDevice, kStagePathLogLine, 1,
     kMovieSurfaceLine},
};

// Sets one environment variable of this process (and so of the programs it starts) for a scope;
// null leaves the environment alone.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t *name, const wchar_t *value) : name_(name), active_(value != nullptr) {
        if (!active_) return;
        wchar_t old[1024];
        const DWORD n = GetEnvironmentVariableW(name, old, 1024);
        had_ = n > 0 && n < 1024;
        if (had_) old_ = old;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnvironment() {
        if (active_) SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const wchar_t *name_;
    bool active_, had_ = false;
    std::wstring old_;
};

// Wine's DLL overrides of the program for a scope, also in the registry (the program's application
// defaults): Wine 8.0 here did not take them from the environment of a process started from within
// Wine, so a run "without Direct3D" loaded Direct3D 11. `overrides` is "name,name=d" (disabled).
class ScopedAppDllOverrides {
public:
    explicit ScopedAppDllOverrides(const wchar_t *overrides) : active_(overrides && *overrides) {
        RegDeleteKeyW(HKEY_CURRENT_USER, kKey); // one an interrupted run left
        if (!active_) return;
        const std::wstring text = overrides;
        const size_t equals = text.find(L'=');
        const std::wstring names = text.substr(0, equals);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            active_ = false;
            return;
        }
        size_t start = 0;
        while (start <= names.size()) {
            const size_t comma = names.find(L',', start);
            const std::wstring name = names.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            const wchar_t empty = 0; // an empty value disables the library
            if (!name.empty()) RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(&empty), sizeof empty);
            if (comma == std::wstring::npos) break;
            start = comma + 1;
        }
    }
    ~ScopedAppDllOverrides() {
        if (!active_) return;
        RegCloseKey(key_);
        RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    }
    ScopedAppDllOverrides(const ScopedAppDllOverrides &) = delete;
    ScopedAppDllOverrides &operator=(const ScopedAppDllOverrides &) = delete;

private:
    static constexpr const wchar_t *kKey = L"Software\\Wine\\AppDefaults\\Zevud.exe\\DllOverrides";
    bool active_;
    HKEY key_ = nullptr;
};

// A capture's colour channels as the window shows them; `translucent` tells whether any pixel's alpha
// was below 255 (a saved screen is opaque).
Image ReadPng(const fs::path &path, bool *translucent) {
    Image out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return out;
    out.width = int(image.width), out.height = int(image.height);
    out.pixels.resize(size_t(out.width) * out.height);
    *translucent = false;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        out.pixels[i] = uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
        *translucent |= rgba[i * 4 + 3] != 255;
    }
    return out;
}

bool WritePng(const fs::path &path, const Image &picture) {
    if (picture.pixels.empty()) return false;
    std::vector<uint8_t> rgb(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[i * 3] = uint8_t(picture.pixels[i] >> 16), rgb[i * 3 + 1] = uint8_t(picture.pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(picture.pixels[i]);
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(picture.width), image.height = uint32_t(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.string().c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

struct Captures {
    bool ran = false;
    std::string failure;  // why the run gave no pictures; empty when it did
    std::map<std::string, Image> scenes;
    std::vector<std::string> translucent;  // scenes whose saved screen has an alpha below 255
    std::map<std::string, Image> windows;   // the window's client area while the scene was held
    std::map<std::string, std::string> gameOf;  // the game each scene was captured in
};

// Gives the window a client area `scale` times the screen's (the program scales its presentation to it).
void ScaleWindow(HWND window, int scale) {
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    const int width = client.right * scale + (frame.right - frame.left - client.right);
    const int height = client.bottom * scale + (frame.bottom - frame.top - client.bottom);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Scenes whose picture changes while they are held (the flash, the transition, the message window's
// wait icon): their window is not compared with the capture.
bool MovesWhileHeld(const std::string &scene) {
    return scene == "flash" || scene == "transition" || scene == "message_window";
}

// The keys a game that is played waits for: while it goes towards `stage`, `held` is held down; once
// its capture of `stage` has appeared, `after` is pressed (0: no key).
struct StageKeys {
    const char *stage;
    WORD held, after;
};
// The demo (demo/make_demo.py; scripts/run-demo.sh presses the same keys): Enter at the title, the
// message, the choice, the sage's talk and the end; the right arrow walks the player to the sage.
const StageKeys kDemoKeys[] = {{"1-title", 0, VK_RETURN},   {"2-message", 0, VK_RETURN}, {"3-choice", 0, VK_RETURN},
                               {"4-map", VK_RIGHT, VK_RETURN}, {"5-picture", 0, 0},         {"6-loaded", 0, VK_RETURN}};

// Presses the keys of a played game's stages as their captures appear, in order. The game reads a
// press once, as the frame that sees the key go down: a press is held half a second, so that a slow
// frame on a loaded machine does not miss it, and a held key is sent down again every half second.
class StagePlayer {
public:
    StagePlayer(const StageKeys *keys, size_t count, HWND window) : keys_(keys), count_(count), window_(window) { Hold(); }
    ~StagePlayer() { Release(); }
    StagePlayer(const StagePlayer &) = delete;
    StagePlayer &operator=(const StagePlayer &) = delete;
    // Presses the keys of every stage whose capture is there.
    void Play(const fs::path &captureFolder) {
        std::error_code ec;
        while (next_ < count_ && fs::exists(captureFolder / (std::string(keys_[next_].stage) + ".png"), ec)) {
            Release();
            if (keys_[next_].after) {
                SetForegroundWindow(window_);
                SendKey(keys_[next_].after, false);
                Sleep(kPressMs);
                SendKey(keys_[next_].after, true);
            }
            ++next_;
            Hold();
        }
        if (held_ && GetTickCount() - heldSince_ >= DWORD(kPressMs)) {
            SetForegroundWindow(window_);
            SendKey(held_, false);
            heldSince_ = GetTickCount();
        }
    }

private:
    static constexpr int kPressMs = 500;
    void Hold() {
        if (next_ >= count_ || !keys_[next_].held) return;
        SetForegroundWindow(window_);
        SendKey(held_ = keys_[next_].held, false);
        heldSince_ = GetTickCount();
    }
    void Release() {
        if (held_) SendKey(held_, true);
        held_ = 0;
    }
    const StageKeys *keys_;
    size_t count_, next_ = 0;
    HWND window_;
    WORD held_ = 0;
    DWORD heldSince_ = 0;
};

// The games: the draw mode (nearest, bilinear) is a whole game's; the small one's window is shown at
// twice its screen's size. The demo is played by its keys; its sounds come from the build.
struct ConformanceGame {
    const char *file;
    int windowScale;
    const char *folder = ZV_CONFORMANCE_DIR;
    const StageKeys *keys = nullptr;  // null: the game plays itself to its end
    size_t keyCount = 0;
    const char *soundFolder = nullptr;  // copied into the data folder
    int timeoutMs = kRunTimeoutMs;
};
const ConformanceGame kGames[] = {{"conformance.json", 1},
                                  {"conformance-bilinear.json", 1},
                                  {"conformance-small.json", 2},
                                  {"demo.json", 1, ZV_DEMO_DIR, kDemoKeys, sizeof kDemoKeys / sizeof kDemoKeys[0],
                                   ZV_DEMO_SOUND_DIR, kDemoTimeoutMs}};

// Waits for the program to end; meanwhile reads the window's client area once after each capture
// appears or, for a game that is played, presses its stages' keys. The exit code, or -1000 after
// the time. A conformance game holds each scene after its capture until it finds
// "Capture/<scene>.read", written here once the window is read (or at once for a scene that moves
// while held), so that a read made late on a busy machine still sees the scene it is held to.
int AwaitExitReadingWindows(Program &program, const fs::path &captureFolder, const ConformanceGame &game,
                            Captures &result) {
    ProgramWindow window;
    const bool found = program.Await(false, &window, game.timeoutMs);
    if (found && game.windowScale != 1) ScaleWindow(window.window, game.windowScale);
    std::unique_ptr<StagePlayer> player;
    if (found && game.keys) player = std::make_unique<StagePlayer>(game.keys, game.keyCount, window.window);
    std::set<std::string> read;
    const DWORD start = GetTickCount();
    while (found && !program.Exited() && GetTickCount() - start < DWORD(game.timeoutMs)) {
        if (player) {
            // A played game's screen changes with its keys: its windows are not read.
            player->Play(captureFolder);
            Sleep(5);
            continue;
        }
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(captureFolder, ec)) {
            const std::string scene = entry.path().stem().string();
            if (entry.path().extension() != ".png" || read.count(scene)) continue;
            if (!MovesWhileHeld(scene)) {
                RECT client;
                GetClientRect(window.window, &client);
                Image shown;
                shown.width = int(client.right), shown.height = int(client.bottom);
                shown.pixels = ReadClientPixels(window.window, shown.width, shown.height);
                result.windows[scene] = std::move(shown);
            }
            read.insert(scene);
            WriteFile(captureFolder / (scene + ".read"), "");
        }
        Sleep(5);
    }
    return program.AwaitExit(game.timeoutMs);
}

// Runs one conformance game on one renderer in a folder of its own and adds its captures.
void RunConformanceGame(const RendererRun &run, const ConformanceGame &conformanceGame, Captures &result) {
    const char *game = conformanceGame.file;
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("zvconformance-" + std::to_string(rd()));
    fs::create_directories(root / "Data" / "Capture");
    // The windows are read: the game holds each scene until its read is done.
    WriteFile(root / "Data" / "Capture" / "reading", "");
    fs::copy_file(fs::path(ExeFolder()) / "Zevud.exe", root / "Zevud.exe");
    std::error_code ec;
    fs::copy_file(kJapaneseFont, root / "ipag.ttf", ec);
    std::vector<GameFile> files;
    std::string error;
    if (!BuildGameFromJson(ReadFile(fs::path(conformanceGame.folder) / game), files, error)) {
        result.failure += std::string(game) + ": " + error + "\n";
        return;
    }
    for (const GameFile &f : files) WriteFile(root / "Data" / f.name, std::string(f.bytes.begin(), f.bytes.end()));
    if (conformanceGame.soundFolder) {
        fs::copy(conformanceGame.soundFolder, root / "Data", fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
        if (ec) result.failure += std::string(game) + ": no sounds in " + conformanceGame.soundFolder + " (" + ec.message() + ")\n";
    }
    WriteFile(root / "Game.ini", std::string("Start=0\r\n") + run.iniLines + "WindowModeFlag=1\r\nFrameSkip=0\r\n");
    {
        const ScopedEnvironment d3dConfig(L"WINE_D3D_CONFIG", run.wineD3DConfig);
        const ScopedAppDllOverrides appOverrides(run.dllOverrides);
        Program program(root, run.logLine ? L"Test_Of_Main" : L"", {}, {}, run.dllOverrides);
        if (!program.Started()) {
            result.failure += std::string(game) + ": the program did not start\n";
        } else {
            const int code = AwaitExitReadingWindows(program, root / "Data" / "Capture", conformanceGame, result);
            if (code != 0)
                result.failure += std::string(game) + (code == -1000 ? ": the game did not end in time\n"
                                                                     : ": the program ended with " + std::to_string(code) + "\n");
        }
    }
    const std::string errors = ReadFile(root / "Game_ErrorLog.txt");
    if (!errors.empty()) result.failure += std::string(game) + ": error log: " + errors + "\n";
    if (run.logLine && ReadFile(root / "Log.txt").find(run.logLine) == std::string::npos)
        result.failure += std::string(game) + ": \"Log.txt\" lacks \"" + run.logLine + "\"\n";
    if (run.movieLogLine && game == kGames[0].file && ReadFile(root / "Log.txt").find(run.movieLogLine) == std::string::npos)
        result.failure += std::string(game) + ": the movie scene's pictures did not take their way: \"Log.txt\" lacks \"" +
                          run.movieLogLine + "\"\n";
    for (const Scene &scene : kScenes)
        if (!scene.waitsFor && !result.scenes.count(scene.name)) {
            bool translucent = false;
            Image picture = ReadPng(root / "Data" / "Capture" / (std::string(scene.name) + ".png"), &translucent);
            if (translucent) result.translucent.push_back(scene.name);
            if (!picture.pixels.empty()) result.scenes[scene.name] = std::move(picture), result.gameOf[scene.name] = game;
        }
    for (int i = 0; i < 50 && fs::exists(root, ec); ++i) {
        fs::remove_all(root, ec);
        if (ec) Sleep(100);
    }
}

// Whether the renderer's run plays the game.
bool Plays(int renderer, const std::string &game) {
    for (const RendererRun &run : kRuns)
        if (run.renderer == renderer)
            for (int i = 0; i < int(sizeof kGames / sizeof kGames[0]); ++i)
                if (kGames[i].file == game) return run.games == 0 || i < run.games;
    return false;
}

// Each renderer's run once per process.
const Captures &CapturesOf(int renderer) {
    static Captures runs[kRenderers];
    if (!runs[renderer].ran)
        for (const RendererRun &run : kRuns)
            if (run.renderer == renderer) {
                runs[renderer].ran = true;
                const DWORD start = GetTickCount();
                for (const ConformanceGame &game : kGames)
                    if (Plays(renderer, game.file)) RunConformanceGame(run, game, runs[renderer]);
                std::printf("the games on %s ran in %.1f s\n", RendererName(renderer), (GetTickCount() - start) / 1000.0);
            }
    return runs[renderer];
}

fs::path ArtifactsFolder(int renderer) {
    static const char *const kFolders[kRenderers] = {"software", "direct3d11", "direct3d9", "direct3d9-stages"};
    return fs::path(ZV_CONFORMANCE_ARTIFACTS) / kFolders[renderer];
}

// A scene held to the reference: "" when within its limits, else the failure naming scene and mode.
std::string CheckScene(const Scene &scene, const Image &reference, const Image &shown, int renderer,
                       std::string *numbers) {
    const Measure m = MeasureDifference(reference, shown, scene.limits);
    const std::string line = std::string(scene.name) + " (" + scene.what + ") on " + RendererName(renderer) + ": " +
                             DescribeMeasure(m, scene.limits);
    if (numbers) *numbers += line + "\n";
    return WithinLimits(m, scene.limits) ? std::string() : line;
}

void HoldToSoftware(int renderer) {
    for (const RendererRun &run : kRuns)
        if (run.renderer == renderer && run.waitsFor) GTEST_SKIP() << "waits for " << run.waitsFor;
    const Captures &reference = CapturesOf(kSoftware);
    ASSERT_EQ(reference.failure, "") << "software renderer";
    const Captures &shown = CapturesOf(renderer);
    EXPECT_EQ(shown.failure, "") << RendererName(renderer);
    std::string numbers, failures;
    const fs::path artifacts = ArtifactsFolder(renderer);
    std::error_code ec;
    fs::remove_all(artifacts, ec);  // what an earlier run left
    for (const Scene &scene : kScenes) {
        if (scene.waitsFor) {
            numbers += std::string(scene.name) + ": waits for " + scene.waitsFor + "\n";
            continue;
        }
        const auto want = reference.scenes.find(scene.name), got = shown.scenes.find(scene.name);
        if (want != reference.scenes.end() && !Plays(renderer, reference.gameOf.at(scene.name))) {
            numbers += std::string(scene.name) + ": not played on " + RendererName(renderer) + "\n";
            continue;
        }
        if (want == reference.scenes.end() || got == shown.scenes.end()) {
            const std::string line = std::string(scene.name) + ": no capture from the " +
                                     (want == reference.scenes.end() ? "software renderer" : RendererName(renderer));
            numbers += line + "\n";
            failures += line + "\n";
            continue;
        }
        const KnownDifference *known = FindKnownDifference(scene.name, renderer);
        const std::string failure = CheckScene(scene, want->second, got->second, renderer, &numbers);
        if (known) numbers += std::string("  known difference: ") + known->reason + "\n";
        if (failure.empty() && !known) continue;
        fs::create_directories(artifacts);
        WritePng(artifacts / (std::string(scene.name) + "-software.png"), want->second);
        WritePng(artifacts / (std::string(scene.name) + "-shown.png"), got->second);
        WritePng(artifacts / (std::string(scene.name) + "-difference.png"),
                 DifferenceMap(want->second, got->second, scene.limits.maxChannel));
        if (!failure.empty() && !known) failures += failure + "\n";
    }
    // The screen is saved opaque on every renderer, whatever blending left in a back buffer's alpha.
    for (const std::string &scene : shown.translucent) failures += scene + ": the screen was saved translucent\n";
    std::printf("conformance of %s:\n%s", RendererName(renderer), numbers.c_str());
    // The pictures of every failing scene and known difference, with all the numbers.
    if (fs::exists(artifacts)) {
        std::ofstream(artifacts / "numbers.txt", std::ios::binary) << numbers;
        std::printf("conformance artifacts: %s\n", artifacts.string().c_str());
    }
    EXPECT_EQ(failures, "") << "artifacts in " << artifacts.string();
}

}  // namespace

TEST(ConformanceProgram, SoftwareRendererCapturesEveryScene) {
    const Captures &captures = CapturesOf(kSoftware);
    EXPECT_EQ(captures.failure, "");
    for (const Scene &scene : kScenes) {
        if (scene.waitsFor) continue;
        const auto found = captures.scenes.find(scene.name);
        ASSERT_NE(found, captures.scenes.end()) << scene.name;
        EXPECT_EQ(found->second.width, 640) << scene.name;
        EXPECT_EQ(found->second.height, 480) << scene.name;
    }
}

TEST(ConformanceProgram, Direct3D11MatchesTheSoftwareRenderer) { HoldToSoftware(kDirect3D11); }

TEST(ConformanceProgram, Direct3D9MatchesTheSoftwareRenderer) { HoldToSoftware(kDirect3D9); }

TEST(ConformanceProgram, Direct3D9StagesMatchTheSoftwareRenderer) { HoldToSoftware(kDirect3D9Stages); }

namespace {

const Scene &SceneNamed(const char *name) {
    for (const Scene &scene : kScenes)
        if (std::strcmp(scene.name, name) == 0) return scene;
    throw std::runtime_error(name);
}

// The blend scenes' pictures: column 0..3 (opacity 0, 64, 128, 255) of row 0 (neutral colour), 128 x 64.
constexpr int kBlendPictureWidth = 128, kBlendPictureHeight = 64;
int BlendPictureX(int column) { return 24 + column * 152; }
constexpr int kBlendPictureY = 24;

void RaiseRed(Image &picture, int x0, int y0, int w, int h, int by) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t &p = picture.At(x, y);
            p = (p & 0x00FFFF) | uint32_t(std::min(255, int(p >> 16 & 255) + by)) << 16;
        }
}

// Moves the rectangle's pixels one to the right, the column it leaves taken from `background`.
void MoveRight(Image &picture, const Image &background, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0 + w; x > x0; --x) picture.At(x, y) = picture.At(x - 1, y);
        picture.At(x0, y) = background.At(x0, y);
    }
}

// Removes the first glyph right of x0 in rows y0..y0+h: the columns from the first one that differs
// from `background` up to the next one that does not take the background's pixels. False when no
// glyph was found.
bool RemoveFirstGlyph(Image &picture, const Image &background, int x0, int y0, int h) {
    auto lit = [&](int x) {
        for (int y = y0; y < y0 + h; ++y)
            if (picture.At(x, y) != background.At(x, y)) return true;
        return false;
    };
    int first = x0;
    while (first < picture.width && !lit(first)) ++first;
    if (first == picture.width) return false;
    for (int x = first; x < picture.width && lit(x); ++x)
        for (int y = y0; y < y0 + h; ++y) picture.At(x, y) = background.At(x, y);
    return true;
}

}  // namespace

TEST(ConformanceProgram, MutatedCapturesFailNamingSceneAndMode) {
    const Captures &captures = CapturesOf(kSoftware);
    ASSERT_EQ(captures.failure, "");
    for (const char *name : {"picture_blend0", "text_picture", "fog"})
        ASSERT_TRUE(captures.scenes.count(name)) << name;
    const Image &blend = captures.scenes.at("picture_blend0"), &text = captures.scenes.at("text_picture");
    const Image &background = captures.scenes.at("fog");

    // Unmutated, every scene passes against itself.
    for (const auto &scene : captures.scenes)
        EXPECT_EQ(CheckScene(SceneNamed(scene.first.c_str()), scene.second, scene.second, kDirect3D11, nullptr), "");

    const struct {
        const char *what;
        const char *scene;
        const char *mode;  // what the failure must name
        Image mutated;
    } mutations[] = {
        {"one blend region's red channel + 4", "picture_blend0", "blend mode 1",
         [&] {
             Image m = blend;
             RaiseRed(m, BlendPictureX(2), kBlendPictureY, kBlendPictureWidth, kBlendPictureHeight, 4);
             return m;
         }()},
        {"one picture moved by one pixel", "picture_blend0", "blend mode 1",
         [&] {
             Image m = blend;
             MoveRight(m, background, BlendPictureX(3), kBlendPictureY, kBlendPictureWidth, kBlendPictureHeight);
             return m;
         }()},
        {"one glyph removed", "text_picture", "text pictures",
         [&] {
             Image m = text;
             EXPECT_TRUE(RemoveFirstGlyph(m, background, 40, 56, 48)) << "no glyph in the text picture";
             return m;
         }()},
    };
    for (const auto &mutation : mutations) {
        const Image &original = captures.scenes.at(mutation.scene);
        const std::string failure = CheckScene(SceneNamed(mutation.scene), original, mutation.mutated, kDirect3D11, nullptr);
        EXPECT_NE(failure.find(mutation.scene), std::string::npos) << mutation.what << ": " << failure;
        EXPECT_NE(failure.find(mutation.mode), std::string::npos) << mutation.what << ": " << failure;
    }
}

namespace {

// The text scene's glyphs in the face the player chose for the game's language (font slot 1, which
// the game leaves unnamed): "はじめから日本" and the private-use U+E000, one picture each, kGlyphStep
// pixels apart from (40, kGlyphRowY) (make_conformance_game.py); the last is the face's missing-glyph
// box. A glyph's ink is where the scene differs from the scene before it (the fog, the same map).
constexpr int kGlyphCount = 7, kGlyphStep = 56, kGlyphRowY = 380, kGlyphCell = 52;
constexpr int kLatinLineY = 310;

std::vector<bool> InkOf(const Image &scene, const Image &background, int x0, int y0, int w, int h) {
    std::vector<bool> ink(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = scene.At(x0 + x, y0 + y), b = background.At(x0 + x, y0 + y);
            int most = 0;
            for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
            ink[size_t(y) * w + x] = most > 64;
        }
    return ink;
}

size_t Count(const std::vector<bool> &ink) { return size_t(std::count(ink.begin(), ink.end(), true)); }

}  // namespace

// Japanese text in the face the player chooses where the game names none, on every renderer: each
// glyph has ink and differs from the face's missing-glyph box (which every one of them would be in a
// face without Japanese glyphs), and the Latin line in that face has ink.
TEST(ConformanceProgram, JapaneseGlyphsOfThePlayersFaceAreNoBoxes) {
    ASSERT_EQ(FaceLinkedToIpaGothic(), L"") << "the Wine prefix links this face to IPA Gothic, as no user's does";
    for (int renderer : {kSoftware, kDirect3D11, kDirect3D9, kDirect3D9Stages}) {
        const Captures &captures = CapturesOf(renderer);
        ASSERT_EQ(captures.failure, "") << RendererName(renderer);
        ASSERT_TRUE(captures.scenes.count("text_picture") && captures.scenes.count("fog")) << RendererName(renderer);
        const Image &text = captures.scenes.at("text_picture"), &background = captures.scenes.at("fog");
        const auto cell = [&](int i) {
            return InkOf(text, background, 40 + i * kGlyphStep, kGlyphRowY, kGlyphCell, kGlyphCell);
        };
        const std::vector<bool> box = cell(kGlyphCount);
        for (int i = 0; i < kGlyphCount; ++i) {
            const std::vector<bool> glyph = cell(i);
            size_t differing = 0;
            for (size_t p = 0; p < glyph.size(); ++p) differing += glyph[p] != box[p];
            EXPECT_GE(Count(glyph), 20u) << "glyph " << i << " on " << RendererName(renderer) << " is empty";
            EXPECT_GT(differing, std::max<size_t>(20, std::max(Count(glyph), Count(box)) / 4))
                << "glyph " << i << " on " << RendererName(renderer) << " is the missing-glyph box";
        }
        EXPECT_GE(Count(InkOf(text, background, 40, kLatinLineY, 400, 40)), 200u)
            << "the Latin line on " << RendererName(renderer);
    }
}

// A picture `scale` times as large, each pixel a square (point filtering).
Image ScaleBy(const Image &picture, int scale) {
    if (scale <= 1) return picture;
    Image out;
    out.width = picture.width * scale, out.height = picture.height * scale;
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.At(x, y) = picture.At(x / scale, y / scale);
    return out;
}

// Presentation: while a still scene is held, the window shows exactly the picture read back from the
// draw target, at window scale 1 and, for the small game, at scale 2 with point filtering.
TEST(ConformanceProgram, WindowShowsTheReadBackPicture) {
    for (int renderer : {kSoftware, kDirect3D11, kDirect3D9, kDirect3D9Stages}) {
        const Captures &captures = CapturesOf(renderer);
        ASSERT_EQ(captures.failure, "") << RendererName(renderer);
        int compared = 0;
        for (const auto &window : captures.windows) {
            const auto capture = captures.scenes.find(window.first);
            if (capture == captures.scenes.end()) continue;
            ++compared;
            const Limits exact = {0, 0.0, false};
            const Measure m = MeasureDifference(ScaleBy(capture->second, window.second.width / capture->second.width),
                                                window.second, exact);
            EXPECT_TRUE(WithinLimits(m, exact)) << window.first << " on " << RendererName(renderer) << ": the window "
                                                << DescribeMeasure(m, exact);
        }
        EXPECT_GE(compared, 10) << RendererName(renderer) << ": windows read while scenes were held";
        if (!Plays(renderer, "conformance-small.json")) continue;
        for (const char *scaled : {"small_map", "small_pictures"}) {
            const auto window = captures.windows.find(scaled);
            ASSERT_NE(window, captures.windows.end()) << scaled << " on " << RendererName(renderer) << ": no window read";
            EXPECT_EQ(window->second.width, 640) << scaled << " on " << RendererName(renderer) << ": not at scale 2";
        }
    }
}
