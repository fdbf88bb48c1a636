// The Live2D binding (MdLive2D.h).
#include "MdLive2D.h"
#include "MdLive2DInternal.h"
#include "MdLive2DPlatform.h"

#include "MdGfxDispatch.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdMemory.h"
#include "MdPlatformFs.h"
#include "MdShaderPackData.h"

#include <cstring>

// Shared state behind the whole binding. StartLive2D registers the handle type, starts the
// framework, loads the Core library and then opens the shader archive; TerminateLive2D releases
// whatever of that exists. The coreModule and shaderPackImage pointers double as the "is loaded"
// and "is open" flags, so each is set only with a live resource and nulled on release.
LIVE2D_STATE g_Live2D = {};

const char16_t kCubismCoreLibraryName[] = u"Live2DCubismCore.dll";
const char16_t kLogCubismCoreLoaded[] = u"Live2DCubismCore.dll の読み込みに成功しました\n";

// Names and log lines expand from the same entry list, so one index selects an entry's name, its
// message and its pointer slot.
#define CUBISM_CORE_NAME(name, result, params, message) #name,
const char *const kCubismCoreEntryNames[CUBISM_CORE_ENTRY_COUNT] = {CUBISM_CORE_ENTRIES(CUBISM_CORE_NAME)};
#undef CUBISM_CORE_NAME
#define CUBISM_CORE_LINE(name, result, params, message) message,
const char16_t *const kCubismCoreMissingEntryLines[CUBISM_CORE_ENTRY_COUNT] = {CUBISM_CORE_ENTRIES(CUBISM_CORE_LINE)};
#undef CUBISM_CORE_LINE

namespace {

const CUBISM_CORE_LOADER kPlatformLoader = {OpenCubismCoreLibrary_Platform, ResolveCubismCoreEntry_Platform,
                                            CloseCubismCoreLibrary_Platform};
CUBISM_CORE_LOADER s_loader = kPlatformLoader;
// Indexed directly by the graphics API constant, so the D3D9 and D3D11 values must stay below 3.
EMBEDDED_DATA_BLOCK *s_packOverride[3] = {};

int InitLive2DModelRecord(HANDLE_RECORD *record) {
    auto *model = reinterpret_cast<LIVE2D_MODEL_HANDLE_DATA *>(record);
    model->drawFlags[0] = model->drawFlags[1] = 0;
    model->scale[0] = model->scale[1] = 1.0f;
    model->textureCount = 0;
    model->maskGraph = -1;
    return 0;
}

int DeleteLive2DModelRecord(HANDLE_RECORD *record) {
    auto *model = reinterpret_cast<LIVE2D_MODEL_HANDLE_DATA *>(record);
    DestroyCubismModelObject(model->model);
    model->model = nullptr;
    return 0;
}

// The entry points as an array in table order (CUBISM_CORE_API holds one pointer per entry).
void *EntryAt(int index) {
    // Treats the table as a plain pointer array: with 8-byte pointers, index 2 reads bytes 16 to
    // 23. The struct must therefore hold nothing but entry pointers, in list order, and index must
    // be below CUBISM_CORE_ENTRY_COUNT.
    void *entry;
    std::memcpy(&entry, reinterpret_cast<const char *>(&g_Live2D.core) + size_t(index) * sizeof entry, sizeof entry);
    return entry;
}

void SetEntryAt(int index, void *entry) {
    std::memcpy(reinterpret_cast<char *>(&g_Live2D.core) + size_t(index) * sizeof entry, &entry, sizeof entry);
}

EMBEDDED_DATA_BLOCK *ShaderPackFor(int api) {
    if (api != GRAPHICS_API_D3D9 && api != GRAPHICS_API_D3D11) return nullptr;
    if (s_packOverride[api]) return s_packOverride[api];
    return GetEmbeddedShaderPack(api == GRAPHICS_API_D3D9 ? SHADER_PACK_LIVE2D_D3D9 : SHADER_PACK_LIVE2D_D3D11);
}

void CloseShaderArchive() {
    // The archive reads from the image, so it is closed before that memory is freed.
    if (g_Live2D.shaderPackImage) CloseResourceArchive(&g_Live2D.shaderArchive);
    FreeLibMemory(g_Live2D.shaderPackImage);
    g_Live2D.shaderPackImage = nullptr;
}

}  // namespace

// The loader is copied, so the caller's struct may go away afterwards. Change it only while no
// library is loaded, because UnloadCubismCore closes through the current loader.
void SetCubismCoreLoader(const CUBISM_CORE_LOADER *loader) { s_loader = loader ? *loader : kPlatformLoader; }

// Keeps the pointer, not a copy, so the block must outlive its use; null brings back the embedded
// pack. Other API values are ignored.
void SetLive2DShaderPackOverride(int api, EMBEDDED_DATA_BLOCK *pack) {
    if (api == GRAPHICS_API_D3D9 || api == GRAPHICS_API_D3D11) s_packOverride[api] = pack;
}

std::u16string GetCubismCoreLibraryPath() {
    // The folder of the program's own path, never the current folder or the search path.
    std::u16string path = PlatExecutablePath();
    const size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return std::u16string();
    // Keeps the separator: for C:\game\app.exe the slash is at 7, and the first 8 characters,
    // C:\game\, remain.
    path.resize(slash + 1);
    return path + kCubismCoreLibraryName;
}

int LoadCubismCore() {
    if (g_Live2D.coreModule) return 0;
    const std::u16string path = GetCubismCoreLibraryPath();
    if (path.empty()) return -1;
    void *module = s_loader.open(path.c_str());
    if (!module) return -1;
    // Stored before the entries are resolved, so that UnloadCubismCore can release the library
    // when one is missing.
    g_Live2D.coreModule = module;
    WriteLogUtf16(kLogCubismCoreLoaded);

    // Every entry is resolved before any is tested; the log then names just the first missing one
    // in list order.
    for (int i = 0; i < CUBISM_CORE_ENTRY_COUNT; ++i) SetEntryAt(i, s_loader.resolve(module, kCubismCoreEntryNames[i]));
    // The first two are tested together: the first one's line when it is missing, else the second's.
    if (!EntryAt(0) || !EntryAt(1)) {
        WriteLogUtf16(kCubismCoreMissingEntryLines[EntryAt(0) ? 1 : 0]);
        return -1;
    }
    for (int i = 2; i < CUBISM_CORE_ENTRY_COUNT; ++i) {
        if (!EntryAt(i)) {
            WriteLogUtf16(kCubismCoreMissingEntryLines[i]);
            return -1;
        }
    }
    return 0;
}

int UnloadCubismCore() {
    if (g_Live2D.coreModule) s_loader.close(g_Live2D.coreModule);
    g_Live2D.coreModule = nullptr;
    // Cleared so that no pointer into the released library remains.
    g_Live2D.core = CUBISM_CORE_API{};
    return 0;
}

int OpenLive2DShaderArchive(EMBEDDED_DATA_BLOCK *pack) {
    CloseShaderArchive();
    size_t size = 0;
    void *image = UnpackEmbeddedData(pack, &size);
    if (!image) return -1;
    ClearResourceArchive(&g_Live2D.shaderArchive);
    if (OpenResourceArchiveInMemory(&g_Live2D.shaderArchive, image, size, 0, 0, nullptr, nullptr) != 0) {
        // shaderPackImage is not set yet, so CloseShaderArchive would not free this image.
        FreeLibMemory(image);
        return -1;
    }
    g_Live2D.shaderPackImage = image;
    return 0;
}

int StartLive2DPlatform() {
    if (LoadCubismCore() != 0) return -1;
    EMBEDDED_DATA_BLOCK *pack = ShaderPackFor(g_GraphicsApi);
    if (!pack) return -1; // the software renderer: no pack applies
    return OpenLive2DShaderArchive(pack);
}

int StopLive2DPlatform() { return UnloadCubismCore(); }

int StartLive2D() {
    if (g_Live2D.started) return 0;
    RegisterHandleType(HANDLE_TYPE_LIVE2DMODEL, sizeof(LIVE2D_MODEL_HANDLE_DATA), MAX_LIVE2DMODEL_HANDLE_NUM,
                       InitLive2DModelRecord, DeleteLive2DModelRecord, nullptr, u"Live2DModel");
    StartCubismFramework();
    if (!g_Live2D.idManager) g_Live2D.idManager = CreateCubismIdManager();
    if (StartLive2DPlatform() != 0) {
        // Runs with started still 0, which is why TerminateLive2D does not test that flag and can
        // undo a partial start.
        TerminateLive2D();
        return -1;
    }
    g_Live2D.started = 1;
    return 0;
}

int DeleteAllLive2DModelHandles() { return DeleteHandlesOfType(HANDLE_TYPE_LIVE2DMODEL, nullptr); }

int TerminateLive2D() {
    if (g_HandleTypes[HANDLE_TYPE_LIVE2DMODEL].registered) {
        // Handles go first, so model objects are destroyed while the Core library, ID manager and
        // framework are still up.
        DeleteHandlesOfType(HANDLE_TYPE_LIVE2DMODEL, nullptr);
        DeleteAllHandlesOfType(HANDLE_TYPE_LIVE2DMODEL);
    }
    StopLive2DPlatform();
    ReleaseJsonStatics();
    DeleteCubismIdManager(g_Live2D.idManager);
    g_Live2D.idManager = nullptr;
    StopCubismFramework();
    CloseShaderArchive();
    g_Live2D.started = 0;
    return 0;
}

int InstallLive2DServices() {
    // Only stores the two function pointers; nothing starts until a caller goes through them.
    g_MediaServices.InitLive2DSystem = StartLive2D;
    g_MediaServices.TermLive2DSystem = TerminateLive2D;
    return 0;
}
