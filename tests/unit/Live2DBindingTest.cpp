// The Live2D binding over a loader of the test's own that stands for "Live2DCubismCore.dll": the
// exact log lines of a load and of each missing entry point, the library released after every
// failure, the start and terminate sequence with its handle type and framework values, and the
// shader packs unpacked once per process and opened as archives.
#include "Live2DLogLines.h"
#include "LogCapture.h"
#include "ShaderPackWriter.h"

#include "MdChar.h"
#include "MdGfxDispatch.h"
#include "MdHandle.h"
#include "MdLive2D.h"
#include "MdLive2DInternal.h"
#include "MdMediaServices.h"
#include "MdMemory.h"
#include "MdShaderPack.h"
#include "MdShaderPackData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The library as the loader sees it: present or not, the names it refuses, and what was asked.
struct FakeCore {
    // While this is false, Open gives null as for a DLL that is not there, but still records the
    // path it was asked for.
    static bool present;
    static std::set<std::string> refused;
    static std::u16string openedPath;
    // Only an Open that succeeded is counted, so equal counts mean that every module handed out
    // came back, and 0 equals 0 when the library was absent.
    static int opens, closes;
    // Only its address matters. It serves as the module handle, so Resolve and Close can tell
    // whether they got back exactly what Open returned.
    static char module;
    // One byte per entry point, whose address plays the function. Nothing here may call through
    // it; it only shows which name ended up in which slot of the binding.
    static char entries[CUBISM_CORE_ENTRY_COUNT];

    static void *Open(const char16_t *path) {
        openedPath = path;
        if (!present) return nullptr;
        ++opens;
        return &module;
    }
    static void *Resolve(void *m, const char *name) {
        if (m != &module || refused.count(name)) return nullptr;
        // The search runs over the binding's own name table, so the address returned for name i is
        // &entries[i]. The tests use that to check that names and slots keep the same order.
        for (int i = 0; i < CUBISM_CORE_ENTRY_COUNT; ++i)
            if (std::string(kCubismCoreEntryNames[i]) == name) return &entries[i];
        return nullptr;
    }
    static void Close(void *m) {
        // A foreign pointer is not counted, so closing the wrong module shows up as opens and
        // closes that differ.
        if (m == &module) ++closes;
    }
};
bool FakeCore::present = true;
std::set<std::string> FakeCore::refused;
std::u16string FakeCore::openedPath;
int FakeCore::opens = 0, FakeCore::closes = 0;
char FakeCore::module = 0;
char FakeCore::entries[CUBISM_CORE_ENTRY_COUNT] = {};

// A Live2D pack of the shader pack writer: an archive of the named programs, as packed text.
struct PackText {
    std::string text;
    // Points into text, so text must not be changed or moved once the block is built, and a copy
    // of a PackText would still point at the text of the original.
    EMBEDDED_DATA_BLOCK block{};
    explicit PackText(int packId) {
        ShaderPackInput input;
        input.id = packId;
        for (const char *name : {"Live2DShader_VertNormal.vso", "Live2DShader_PixelNormal.pso"})
            input.entries.push_back(ShaderPackEntry{-1, name, std::vector<uint8_t>(40, uint8_t(packId))});
        std::vector<uint8_t> image;
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(BuildShaderPackImage(input, image, &error)) << error;
        text = PackShaderPackText(image);
        block = EMBEDDED_DATA_BLOCK{&text[0], text.size(), 0, 0};
    }
};

class Live2DBinding : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because the binding is given a pointer to the table, which has to stay valid
        // after SetUp returns.
        static const CUBISM_CORE_LOADER loader = {FakeCore::Open, FakeCore::Resolve, FakeCore::Close};
        SetCubismCoreLoader(&loader);
        FakeCore::present = true;
        FakeCore::refused.clear();
        FakeCore::opens = FakeCore::closes = 0;
        savedApi_ = g_GraphicsApi;
        g_GraphicsApi = GRAPHICS_API_D3D11;
        // Both packs are installed whatever the current API is, so a test can switch g_GraphicsApi
        // and start again without further preparation.
        SetLive2DShaderPackOverride(GRAPHICS_API_D3D9, &d3d9_.block);
        SetLive2DShaderPackOverride(GRAPHICS_API_D3D11, &d3d11_.block);
        // Taken last, so that nothing SetUp itself allocates is counted against the test.
        allocations_ = GetLibAllocCount();
    }
    void TearDown() override {
        // Runs even when a test stopped early at a failed ASSERT. It has to come before the loader
        // is reset, so that the module is closed through FakeCore, and before the allocation count
        // is compared.
        TerminateLive2D();
        EXPECT_EQ(GetLibAllocCount(), allocations_) << "everything released";
        SetLive2DShaderPackOverride(GRAPHICS_API_D3D9, nullptr);
        SetLive2DShaderPackOverride(GRAPHICS_API_D3D11, nullptr);
        SetCubismCoreLoader(nullptr);
        g_GraphicsApi = savedApi_;
    }
    void ExpectNothingLoaded() {
        EXPECT_EQ(g_Live2D.started, 0);
        EXPECT_EQ(g_Live2D.coreModule, nullptr);
        EXPECT_EQ(g_Live2D.core.csmGetVersion, nullptr);
        EXPECT_EQ(g_Live2D.core.csmResetDrawableDynamicFlags, nullptr);
        // Compared with each other and not with a fixed number, since a start may fail before or
        // after the library was opened and one test starts many times.
        EXPECT_EQ(FakeCore::opens, FakeCore::closes);
        EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_LIVE2DMODEL].registered);
        EXPECT_EQ(g_Live2D.idManager, nullptr);
        EXPECT_EQ(g_CubismFramework.trueValue, nullptr);
        EXPECT_EQ(g_Live2D.shaderPackImage, nullptr);
    }

    // GoogleTest builds a new fixture for each test, so each one begins with packs that are not
    // yet decoded. As members they exist before SetUp passes on their addresses and outlive
    // TearDown, which withdraws them.
    PackText d3d9_{SHADER_PACK_LIVE2D_D3D9}, d3d11_{SHADER_PACK_LIVE2D_D3D11};
    int32_t savedApi_ = 0;
    int allocations_ = 0;
};

TEST_F(Live2DBinding, ALoadedLibraryIsLoggedBoundWholeAndReleased) {
    // Must exist before the start, or the lines would go to another log.
    LogCapture log;
    ASSERT_EQ(StartLive2D(), 0);
    EXPECT_EQ(g_Live2D.started, 1);
    EXPECT_EQ(CountOccurrences(log.Bytes(), Live2DLogLine(kLogCubismCoreLoaded)), 1u) << log.Bytes();
    EXPECT_EQ(CountOccurrences(log.Bytes(), "Error : Live2D API"), 0u);
    const std::u16string suffix = u"Live2DCubismCore.dll";
    // Fatal, because a shorter path would make the unsigned subtraction below wrap and substr
    // throw.
    ASSERT_GT(FakeCore::openedPath.size(), suffix.size());
    EXPECT_EQ(FakeCore::openedPath.substr(FakeCore::openedPath.size() - suffix.size()), suffix);
    EXPECT_EQ(FakeCore::openedPath, GetCubismCoreLibraryPath()) << "a full path beside the program";
    EXPECT_NE(FakeCore::openedPath[0], u'L') << "never the bare name";
    // Entries 0 and 35 are compared with the addresses Resolve gives for names 0 and 35. A name
    // table and a function table out of step would fail here.
    EXPECT_EQ(reinterpret_cast<void *>(g_Live2D.core.csmGetVersion), &FakeCore::entries[0]);
    EXPECT_EQ(reinterpret_cast<void *>(g_Live2D.core.csmResetDrawableDynamicFlags), &FakeCore::entries[35]);
    EXPECT_TRUE(g_HandleTypes[HANDLE_TYPE_LIVE2DMODEL].registered);
    EXPECT_NE(g_Live2D.idManager, nullptr);
    EXPECT_NE(g_CubismFramework.nullValue, nullptr);

    // A "Live2DModel" handle's record and its model object go with the terminate.
    const int handle = CreateTypedHandle(HANDLE_TYPE_LIVE2DMODEL, 0, -1);
    ASSERT_GE(handle, 0);
    auto *record = reinterpret_cast<LIVE2D_MODEL_HANDLE_DATA *>(GetHandleRecord(handle));
    EXPECT_EQ(record->scale[0], 1.0f);
    EXPECT_EQ(record->maskGraph, -1);
    // Never deleted by the test. If the terminate did not free it along with the handle, the
    // allocation count in TearDown would be off.
    record->model = CubismNew(MD_CubismObject);

    EXPECT_EQ(StartLive2D(), 0) << "a second start changes nothing";
    EXPECT_EQ(FakeCore::opens, 1);
    EXPECT_EQ(TerminateLive2D(), 0);
    EXPECT_EQ(GetHandleRecord(handle), nullptr);
    ExpectNothingLoaded();
}

TEST_F(Live2DBinding, EachMissingEntryLogsExactlyItsLineAndNothingStaysLoaded) {
    // Entries 1 and 2 are tested together: the first one's line when it is missing.
    struct Case {
        std::vector<int> refused;
        int line;
    };
    // With both 0 and 1 refused the line of entry 0 is expected. The loop below then refuses every
    // entry alone, these two included.
    std::vector<Case> cases = {{{0, 1}, 0}};
    for (int i = 0; i < CUBISM_CORE_ENTRY_COUNT; ++i) cases.push_back({{i}, i});
    // With two entries missing, only the one that comes first in the table is reported: 5, not 20.
    cases.push_back({{5, 20}, 5});
    for (const Case &c : cases) {
        FakeCore::refused.clear();
        for (int i : c.refused) FakeCore::refused.insert(kCubismCoreEntryNames[i]);
        // A new capture for each case, so the counts below cover one start only.
        LogCapture log;
        EXPECT_EQ(StartLive2D(), -1) << c.line;
        const std::string bytes = log.Bytes();
        // The loaded line is expected although the start fails, because the library was opened
        // before its entry points were looked up.
        EXPECT_EQ(CountOccurrences(bytes, Live2DLogLine(kLogCubismCoreLoaded)), 1u) << c.line;
        // One error line in total, together with one match for the expected line below, proves
        // that no other entry was reported as well.
        EXPECT_EQ(CountOccurrences(bytes, "Error : Live2D API"), 1u) << c.line << bytes;
        EXPECT_EQ(CountOccurrences(bytes, Live2DLogLine(kCubismCoreMissingEntryLines[c.line])), 1u) << c.line << bytes;
        ExpectNothingLoaded();
    }
}

TEST_F(Live2DBinding, WithoutTheLibraryNothingIsLoggedAndTheStartFails) {
    FakeCore::present = false;
    LogCapture log;
    EXPECT_EQ(StartLive2D(), -1);
    EXPECT_EQ(CountOccurrences(log.Bytes(), "Live2D"), 0u) << log.Bytes();
    ExpectNothingLoaded();
    EXPECT_EQ(d3d11_.block.decoded, 0) << "no pack is unpacked without the library";
}

TEST_F(Live2DBinding, OnTheSoftwareRendererTheLibraryIsLoadedLoggedAndReleased) {
    g_GraphicsApi = GRAPHICS_API_SOFTWARE;
    LogCapture log;
    EXPECT_EQ(StartLive2D(), -1);
    // The loaded line and the single open show that the start gets as far as the library before it
    // fails, and does not refuse this renderer up front.
    EXPECT_EQ(CountOccurrences(log.Bytes(), Live2DLogLine(kLogCubismCoreLoaded)), 1u);
    EXPECT_EQ(FakeCore::opens, 1);
    ExpectNothingLoaded();
}

TEST_F(Live2DBinding, EachApiOpensItsPackWhichIsDecodedOncePerProcess) {
    for (int api : {GRAPHICS_API_D3D11, GRAPHICS_API_D3D9}) {
        g_GraphicsApi = api;
        PackText &pack = api == GRAPHICS_API_D3D9 ? d3d9_ : d3d11_;
        // The second round starts again after a terminate and must still find decoded at 1, with
        // the archive opening from the block as the first round left it.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(StartLive2D(), 0) << api << " " << round;
            EXPECT_EQ(pack.block.decoded, 1);
            uint64_t offset = 0, size = 0;
            // Fatal, because offset is used as an index into the image below.
            ASSERT_EQ(FindResourceArchiveEntry(&g_Live2D.shaderArchive, CHAR_CODE_FORMAT_UTF16LE,
                                               u"Live2DShader_PixelNormal.pso", &offset, &size), 0);
            EXPECT_EQ(size, 40u);
            const auto *base = static_cast<const uint8_t *>(GetResourceArchiveImage(&g_Live2D.shaderArchive));
            // The byte is the pack's id, so this fails if the start opened the pack of the other
            // API.
            EXPECT_EQ(base[offset], uint8_t(api == GRAPHICS_API_D3D9 ? SHADER_PACK_LIVE2D_D3D9 : SHADER_PACK_LIVE2D_D3D11));
            TerminateLive2D();
        }
    }
}

// The packs the Windows builds carry (the native build carries none).
TEST_F(Live2DBinding, TheProgramsOwnPacksOpenOnBothApis) {
    if (!GetEmbeddedShaderPack(SHADER_PACK_LIVE2D_D3D9)) GTEST_SKIP() << "no shader packs in this build";
    for (int api : {GRAPHICS_API_D3D9, GRAPHICS_API_D3D11}) {
        // Without the override the start has to fall back on the pack built into the program.
        SetLive2DShaderPackOverride(api, nullptr);
        g_GraphicsApi = api;
        EXPECT_EQ(StartLive2D(), 0) << api;
        EXPECT_NE(g_Live2D.shaderPackImage, nullptr);
        TerminateLive2D();
    }
}

TEST_F(Live2DBinding, ABrokenPackFailsTheStartAndReleasesTheLibrary) {
    std::string text = "AAAAAA";
    // The text is no valid pack, so the library and its entry points load normally and the start
    // fails only at the unpacking.
    EMBEDDED_DATA_BLOCK broken{&text[0], text.size(), 0, 0};
    SetLive2DShaderPackOverride(GRAPHICS_API_D3D11, &broken);
    EXPECT_EQ(StartLive2D(), -1);
    ExpectNothingLoaded();
}

TEST_F(Live2DBinding, TheMediaServicesStartAndEndTheBinding) {
    // The whole table is kept and put back, because it is global and the install below changes it
    // for later tests too.
    MEDIA_SERVICES saved = g_MediaServices;
    InstallLive2DServices();
    EXPECT_EQ(CALL_MEDIA_SERVICE(InitLive2DSystem, -9), 0);
    EXPECT_EQ(g_Live2D.started, 1);
    EXPECT_EQ(CALL_MEDIA_SERVICE(TermLive2DSystem, -9), 0);
    ExpectNothingLoaded();
    g_MediaServices = saved;
}

}  // namespace
