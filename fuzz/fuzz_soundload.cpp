// Loads of mutated sound files, with and without a "_loop.txt" beside them: from the file (each data
// kind, as background music, with loops ignored) and from its image in memory, then a short play
// of what loaded, with the refill of a stream.
//
// Checked: a load gives a valid handle or -1, never an error (ASan, UBSan); and with the handle
// deleted the memory manager holds exactly the blocks it held before (no leak). Allocation stays
// bounded: the converter's memory grows with what decodes and a stream's ring has a ceiling
// (STREAM_BUFFER_MAX_BYTES).
//
// The bytes: a flag byte (bits 0-1 the data kind 0, 2, 3 or 0; bit 2 ignore loops; bit 3 as
// background music; bit 4 from the memory image; bit 5 play looping), a length byte n and n bytes
// of loop text (n = 0: no loop file), then the sound file. Seeds: scripts/make-soundload-seeds.sh.
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundHandle.h"
#include "MdSoundLoad.h"
#include "MdSoundPlay.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"
#include "MdSoundSystemCall.h"
#include "../tests/unit/OutcomeWait.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool g_started = false;
std::filesystem::path g_folder;
std::u16string g_soundPath;

void EndAtExit() {
    if (g_started) EndSoundSystem();
    g_started = false;
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

void Start() {
    if (g_started) return;
    zvtools::InstallSoundCapture(zvtools::SoundCaptureFormat());
    SetLogOutput(0); // the messages of refused loads would only fill a log file
    Check(InitSoundSystem() == 0);
    // Two files are written for every input: in memory when the system offers a memory folder.
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    const std::filesystem::path base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    g_folder = base / ("zv_fuzz_soundload_" + std::to_string(std::rand()) + "_" +
                                                         std::to_string(uintptr_t(&g_folder) & 0xFFFFF));
    std::filesystem::create_directories(g_folder);
    for (char c : (g_folder / "s.wav").generic_string()) g_soundPath.push_back(char16_t(uint8_t(c)));
    std::atexit(EndAtExit);
    g_started = true;
}

void WriteFile(const std::filesystem::path &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.string().c_str(), "wb");
    Check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

// A call into the system's sound decoders (the tests' stand-ins, or natively the graph manager that
// is not there) is given up only when it hangs: no refusal that a busy machine's bound made counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    Start();
    const int flags = data[0];
    const size_t loopBytes = data[1] < size - 2 ? data[1] : size - 2;
    const uint8_t *file = data + 2 + loopBytes;
    const size_t fileSize = size - 2 - loopBytes;
    WriteFile(g_folder / "s.wav", file, fileSize);
    std::error_code ec;
    if (loopBytes) WriteFile(g_folder / "s_loop.txt", data + 2, loopBytes);
    else std::filesystem::remove(g_folder / "s_loop.txt", ec);

    const int allocations = GetLibAllocCount();
    static const int kinds[4] = {0, 2, 3, 0};
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    block.dataKind = kinds[flags & 3];
    block.ignoreLoopPositions = (flags >> 2) & 1;
    int handle;
    if (flags & 0x10) handle = LoadSoundMemImageIntoHandle(&block, 1, -1, file, int64_t(fileSize), 1, -1, 0, 0);
    else if (flags & 0x08) handle = LoadBgmFileW(g_soundPath.c_str());
    else handle = LoadSoundHandleFromFile(&block, g_soundPath.c_str(), 2, -1, 0, 0);
    Check(handle == -1 || GetSoundHandleData(handle, 0) != nullptr);
    if (handle != -1) {
        PlaySoundHandle(handle, (flags & 0x20) ? SOUND_PLAY_LOOP : SOUND_PLAY_BACKGROUND, 1);
        for (int turn = 0; turn < 2; ++turn) {
            zvtools::CaptureSoundFrames(441);
            ProcessStreamSounds();
        }
        const int64_t position = GetSoundCurrentPosition(handle);
        Check(position >= -1);
        Check(DeleteTypedHandle(handle) == 0);
    }
    Check(GetLibAllocCount() == allocations);
    return 0;
}
