// The hardware back ends' shared pass protocol of the graph filters: pass counts, the work-graph
// caches, the pass preparation, the final copy and the filter-shader fetch.
#include "MdGraphFilterPasses.h"

#include "MdArchive.h"
#include "MdChar.h"
#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdHandle.h"
#include "MdLog.h"

#include <algorithm>
#include <cstdio>

namespace {

// Runs the control side of a graph filter's device passes: how many passes a call takes, where
// each one draws and which shader it uses. CountFilterPasses has to fill passCount and
// workGraphFlag first, because PrepareFilterPassOnDevice decides from them whether a pass draws
// into the destination or into a cached work graph. RunFilterPass hands the draw to the registered
// back end, and FinishFilterPassesOnDevice copies a result left in a work graph to the
// destination. The work graphs sit in one static table, so their pixels last only until the next
// pass that takes the same entry. Shaders are found by name and cached in entries that the caller
// owns.
enum { WORK_EXPONENTS = 18 };

// Direct3D 9: floating-point flag x 32-bit-float flag x width exponent x height exponent x slot;
// Direct3D 11 uses the first half (no 32-bit-float flag). -1: empty.
int32_t s_workGraphs[2][2][2][WORK_EXPONENTS][WORK_EXPONENTS][2];
// The bool exists only to run the fill during static initialisation. Static storage starts as
// zeros, and GetFilterWorkGraph would take 0 for a possible handle.
const bool s_workGraphsStartEmpty = [] {
    std::fill_n(&s_workGraphs[0][0][0][0][0][0], sizeof s_workGraphs / sizeof(int32_t), -1);
    return true;
}();

// Six codes, split by ClassifyFilterTarget at 0x13: 0x11 to 0x13 count as 16 bits per channel,
// 0x14 to 0x16 as 32.
bool IsFloatFormatCode(int code) { return code >= 0x11 && code <= 0x16; }

// The source's pixels do not start at its texture's corner, or lie in more than one piece.
bool SourceNeedsCopy(const GRAPH_RECORD *g) {
    // An empty entry list has to leave here, since the next line reads drawEntries[0].
    if (!g || !IsTextureGraph(g) || g->drawEntryCount <= 0) return false;
    return g->drawEntryCount > 1 || g->drawEntries[0].srcX != 0 || g->drawEntries[0].srcY != 0;
}

} // namespace

// Rounds up to a power of two: 640 gives 10, as 512 is too small and 1024 is enough, while exactly
// 512 gives 9. Sizes of 1 or less give 0. The result stops at 17 (131072 pixels), which keeps it a
// valid index into s_workGraphs.
int FilterWorkGraphExponent(int size) {
    int e = 0;
    while (e < WORK_EXPONENTS - 1 && (int64_t(1) << e) < size) ++e;
    return e;
}

// Sorts a handle into screen, graph or shadow map, and returns -1 if it is none of these. The
// screen is the case that leaves both graph and shadowMap unset, and PrepareFilterPassOnDevice
// recognises it by exactly that.
int ClassifyFilterTarget(int handle, GRAPH_FILTER_TARGET_CLASS *out) {
    *out = GRAPH_FILTER_TARGET_CLASS{};
    if (handle == SCREEN_BACK) {
        out->bitsPerChannel = 8;
        return 0;
    }
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        out->graph = g;
        const GRAPH_SOURCE_IMAGE *s = g->source;
        // For these codes the index alone decides the class; other graphs are described by their
        // format record.
        if (IsFloatFormatCode(s->colorFormatIndex)) {
            out->floatFlag = 1;
            out->bitsPerChannel = s->colorFormatIndex > 0x13 ? 32 : 16;
        } else {
            out->floatFlag = s->format.floatChannels ? 1 : 0;
            out->bitsPerChannel = s->format.bitsPerChannel;
        }
        return 0;
    }
    if (SHADOW_MAP_RECORD *m = GetShadowMapRecord(handle, 0)) {
        out->shadowMap = 1;
        out->floatFlag = m->floatFormat ? 1 : 0;
        out->bitsPerChannel = 16;
        return 0;
    }
    return -1;
}

// Needs the code, the blend flag and the clipped positions in info, and has to run before the
// first pass is prepared. Codes 1, 5, 19 and 23 count only in filter mode, because the same
// numbers mean other operations in blend mode.
void CountFilterPasses(int api, GRAPH_FILTER_INFO *info, int hsbType) {
    const int code = info->code;
    const bool filter = !info->blendFlag;
    if (api == GRAPHICS_API_D3D9) {
        // Code 23 is the premultiplied form of code 5: the forms from 21 on repeat codes 3 to 10,
        // so 23 - 18 = 5.
        const bool hsb = filter && (code == 5 || code == 23);
        // Without programmable shaders there is one pass whatever the code. With them, code 1
        // takes two, and so does Hsb unless its type is 1, which needs a single pass.
        info->passCount = !g_GraphicsState.caps.programmableShaders ? 1
                          : hsb && hsbType == 1                     ? 1
                          : filter && (code == 1 || hsb)            ? 2
                                                                    : 1;
        info->workGraphFlag = 1;
        return;
    }
    if (api == GRAPHICS_API_D3D11) {
        // Hsb stays at one pass here, which fits the separate Hsb shader names that
        // GetFilterShaderName gives for Direct3D 11.
        info->passCount = filter && code == 1 ? 2 : filter && code == 19 ? 3 : 1;
        info->workGraphFlag = info->passCount > 1 ? 1 : 0;
    } else {
        info->passCount = filter && code == 1 ? 2 : 1;
        info->workGraphFlag = filter && code == 1 ? 1 : 0;
    }
    // Direct3D 9 has returned already with the flag set; for the other APIs a result that lands
    // away from its source position sets it too.
    if (info->x1 != info->dstX || info->y1 != info->dstY) info->workGraphFlag = 1;
}

// Returns a graph at least as large as asked, up to the exponent limit, made on first use and then
// shared by each request that rounds to the same powers of two: 300x200 and 500x256 both get the
// 512x256 entry. Callers must therefore not expect old contents to survive, and need different
// slots for two work graphs used at once.
int GetFilterWorkGraph(int api, int floatFlag, int bitsPerChannel, int width, int height, int slot) {
    const int ew = FilterWorkGraphExponent(width), eh = FilterWorkGraphExponent(height);
    const int f = floatFlag ? 1 : 0;
    // Only Direct3D 9 keeps 32-bit float graphs apart from 16-bit ones; elsewhere bitsPerChannel
    // has no effect on the choice.
    const int f32 = api == GRAPHICS_API_D3D9 && f && bitsPerChannel == 32 ? 1 : 0;
    int32_t &entry = s_workGraphs[api == GRAPHICS_API_D3D9 ? 1 : 0][f][f32][ew][eh][slot & 1];
    // The handle is looked up again rather than trusted, so an entry whose graph is gone leads to
    // a new graph.
    if (entry >= 0 && GetGraphRecord(entry, 0)) return entry;
    GRAPH_CREATE_PARAM param;
    InitScreenCreateParam(&param, 32, 1);
    param.blankAlpha = 1;
    if (f) {
        param.floatChannels = 1;
        param.renderTargetFloat = 1;
        if (api == GRAPHICS_API_D3D9) {
            param.channelCount = 4;
            param.bitsPerChannel = bitsPerChannel == 32 ? 32 : 16;
        }
    }
    entry = CreateBlankGraph(&param, 1 << ew, 1 << eh, 0, 0, 0, 0, nullptr);
    if (entry < 0) {
        WriteLogFormatUtf8("作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", 1 << ew, 1 << eh);
        return -1;
    }
    // The address of the table entry goes with the handle. The table is static, so that address
    // stays valid for as long as the graph can live.
    SetHandleDeleteNotify(entry, &entry);
    return entry;
}

// Chooses the draw target of one pass and, when needed, a readable copy of its source.
// *destination is set on each successful return, but *source only when a copy was made, so the
// caller must put the pass's source there beforehand. After a failure *destination may already
// name a work graph.
int PrepareFilterPassOnDevice(const GRAPH_FILTER_PASS_API *api, GRAPH_FILTER_INFO *info, int *source,
                              int *destination) {
    GRAPH_FILTER_TARGET_CLASS src, dst;
    if (ClassifyFilterTarget(info->source, &src) < 0 || ClassifyFilterTarget(info->destination, &dst) < 0) return -1;
    if (api->api == GRAPHICS_API_D3D9 && !g_GraphicsState.caps.programmableShaders) {
        *destination = info->destination;
        return 0;
    }
    // A shadow map as destination is drawn into directly, like a drawable graph. The screen, which
    // no pass can read, takes only the last pass: those before it draw into work graphs.
    const bool screenBeforeTheLast = !dst.graph && !dst.shadowMap && info->passIndex + 1 < info->passCount;
    // A pass cannot read the texture it is drawing into, so equal source and destination need a
    // work graph, as does a destination that is not a render target. A shadow map as source skips
    // both tests.
    const bool needsWork = screenBeforeTheLast || (!src.shadowMap && dst.graph &&
                                                   (info->source == info->destination ||
                                                    !dst.graph->source->format.renderTarget));
    // Alternates targets so that the last pass never matches: its index is passCount - 1, whose
    // parity differs from passCount. With two passes, pass 0 matches and pass 1 does not; with
    // three, only pass 1 does.
    const bool pingPong = info->workGraphFlag && (info->passIndex & 1) == (info->passCount & 1);
    const bool copySource = !src.shadowMap && info->passIndex == 0 && SourceNeedsCopy(src.graph);
    // Alternating passes draw into slot 0 and other work-graph passes into slot 1. Three passes to
    // a graph that is not a render target thus use slots 1, 0, 1, and no pass reads the slot it
    // draws into.
    const int destinationSlot = needsWork && !pingPong ? 1 : 0;
    if (!needsWork && !pingPong) {
        *destination = info->destination;
    } else {
        // The size starts from what the pass will read: the graph's own size if its pieces are
        // about to be joined in a copy, otherwise the size of the source's texture.
        int w = 0, h = 0;
        if (copySource)
            w = src.graph->width, h = src.graph->height;
        else if (GetGraphTextureSize(info->source, &w, &h) < 0)
            return -1;
        // The pass writes its output at the destination position: the work graph covers it too,
        // so that the final copy finds every pixel the pass drew.
        const int scale = info->downScaleDivisor > 1 ? info->downScaleDivisor : 1;
        // For example, a 256 wide source halved and placed at dstX 200 ends at 200 + 128 = 328, so
        // the width asked for is 328 and the work graph is 512 wide.
        w = std::max<int64_t>(w, int64_t(info->dstX) + (info->x2 - info->x1) / scale);
        h = std::max<int64_t>(h, int64_t(info->dstY) + (info->y2 - info->y1) / scale);
        const int work = GetFilterWorkGraph(api->api, dst.floatFlag, dst.bitsPerChannel, w, h, destinationSlot);
        if (work < 0) return -1;
        *destination = work;
    }
    if (copySource) {
        // The copy takes the slot the pass does not draw into, so source and target stay separate
        // even when both fall in the same size and format class. It follows the source's format
        // class, not the destination's.
        const int copy = GetFilterWorkGraph(api->api, src.floatFlag, src.bitsPerChannel, src.graph->width,
                                            src.graph->height, 1 - destinationSlot);
        if (copy < 0 || api->copySourcePieces(src.graph, copy) < 0) return -1;
        *source = copy;
    }
    return 0;
}

// Takes the *destination that the last pass was given. A return of 0 does not say that the passes
// worked: a failed last pass only skips the copy, so the caller has to check lastResult itself.
// The screen as destination needs no copy, because its last pass draws into it directly.
int FinishFilterPassesOnDevice(GRAPH_FILTER_INFO *info, int lastDestination, int lastResult) {
    if (lastResult < 0 || lastDestination == info->destination) return 0;
    const int scale = info->downScaleDivisor > 1 ? info->downScaleDivisor : 1;
    const int x = info->dstX, y = info->dstY;
    // The same truncating division as in PrepareFilterPassOnDevice, so the copied area lies within
    // the size asked for there: 100 pixels divided by 8 give 12.
    const int w = (info->x2 - info->x1) / scale, h = (info->y2 - info->y1) / scale;
    // The rectangle is read from and written to the same coordinates, because the pass already
    // drew at the destination position inside the work graph.
    return CopyGraphRegionToGraph(lastDestination, 0, 0, x, y, x + w, y + h, x, y, info->destination) < 0 ? -1 : 0;
}

namespace {
const GRAPH_FILTER_PASS_API *s_passApis[2] = {nullptr, nullptr}; // Direct3D 9, Direct3D 11
} // namespace

// Stores the pointer, not a copy, so the record must outlive its use. A later call for the same
// API replaces the earlier record; null and other APIs are ignored.
void RegisterFilterPassApi(const GRAPH_FILTER_PASS_API *api) {
    if (api && api->api == GRAPHICS_API_D3D9) s_passApis[0] = api;
    if (api && api->api == GRAPHICS_API_D3D11) s_passApis[1] = api;
}

// Any API other than Direct3D 9 reads the Direct3D 11 slot. The result is null until that back end
// has registered.
const GRAPH_FILTER_PASS_API *ActiveFilterPassApi() {
    return s_passApis[g_GraphicsApi == GRAPHICS_API_D3D9 ? 0 : 1];
}

// A back end that is not registered, or has no drawPass, gives -1 like a failed draw.
int RunFilterPass(const GRAPH_FILTER_INFO *info, const FILTER_PASS_DRAW *draw) {
    const GRAPH_FILTER_PASS_API *api = ActiveFilterPassApi();
    return api && api->drawPass ? api->drawPass(info, draw) : -1;
}

const char kFilterShaderFailure[] = "フィルター用シェーダーの作成に失敗しました %s\n";

// Loads a shader on first use and keeps its handle in *entry, which must start as -1. A failure is
// not remembered: the entry stays -1, so the next call loads and logs again. The name is the only
// argument given to failureFormat, which must hold no conversion other than one %s.
int FetchFilterShader(int32_t *entry, const char *name, int (*load)(const char *name, int kind),
                      const char *failureFormat) {
    if (*entry >= 0) return *entry;
    *entry = load ? load(name, 1) : -1;
    if (*entry < 0) {
        WriteLogFormatUtf8(failureFormat, name);
        *entry = -1;
        return -1;
    }
    // The entry's address is handed over with the handle, so the entry must stay where it is while
    // the shader lives.
    SetHandleDeleteNotify(*entry, entry);
    return *entry;
}

// Creates the shader straight from the archive's image in memory, without a buffer of its own. A
// name that is not found, or an entry without data, gives -1. The INT32_MAX limit protects the
// cast of the size to int below.
int LoadFilterShaderFromArchive(RESOURCE_ARCHIVE *archive, const char *name, int kind) {
    const uint8_t *image = static_cast<const uint8_t *>(GetResourceArchiveImage(archive));
    uint64_t offset = 0, size = 0;
    if (!image || FindResourceArchiveEntry(archive, CHAR_CODE_FORMAT_ASCII, name, &offset, &size) != 0 || size == 0 ||
        size > uint64_t(INT32_MAX))
        return -1;
    return CreateShaderHandle(kind, image + offset, int(size), 0, 0, nullptr);
}

// The position in the table is the shader index, so names cannot be moved or removed without
// shifting the indices after them; a null holds the place of an index without a shader. The blend
// names start at position 47 and put each premultiplied form 17 places after its plain one: Normal
// is 47 and Normal_PMA is 64. Callers must expect null.
const char *GetFilterShaderName(int api, int index) {
    static const char *const names[FILTER_SHADER_COUNT] = {"Mono.pso",
                                                           "Gauss_08Pixel_PS.pso",
                                                           "Gauss_16Pixel_PS.pso",
                                                           "Gauss_32Pixel_PS.pso",
                                                           "DownScaleX2.pso",
                                                           "DownScaleX4.pso",
                                                           "DownScaleX8.pso",
                                                           "BrightClipLess.pso",
                                                           "BrightClipLess_PMA.pso",
                                                           "BrightClipFillLess.pso",
                                                           "BrightClipFillLess_PMA.pso",
                                                           "BrightClipGreater.pso",
                                                           "BrightClipGreater_PMA.pso",
                                                           "BrightClipFillGreater.pso",
                                                           "BrightClipFillGreater_PMA.pso",
                                                           "BrightnessScale.pso",
                                                           "BrightnessScale_PMA.pso",
                                                           "Hsb_RGB_TO_HSB.pso",
                                                           "Hsb_RGB_TO_HSB_PMA.pso",
                                                           "Hsb_HSB_TO_RGB.pso",
                                                           "Hsb_HSB_TO_RGB_PMA.pso",
                                                           "Hsb_HSB_HLOCK.pso",
                                                           "Hsb_HSB_HLOCK_PMA.pso",
                                                           "Invert.pso",
                                                           "Invert_PMA.pso",
                                                           "Level.pso",
                                                           "Level_PMA.pso",
                                                           "TwoColor.pso",
                                                           "TwoColor_PMA.pso",
                                                           "GradientMap.pso",
                                                           "GradientMap_PMA.pso",
                                                           "GradientMapRev.pso",
                                                           "GradientMapRev_PMA.pso",
                                                           "Replacement.pso",
                                                           "Replacement_PMA.pso",
                                                           "PremultipliedAlpha.pso",
                                                           "InterpolatedAlpha.pso",
                                                           "Y2uv2ToRgb.pso",
                                                           "Y2uv1ToRgb.pso",
                                                           "Y2uv2ToRgb_RRA.pso",
                                                           "Y2uv1ToRgb_RRA.pso",
                                                           "Bicubic.pso",
                                                           "Lanczos3.pso",
                                                           "SSAO.pso",
                                                           "SSAO_Blur.pso",
                                                           "SSAO_MIX.pso",
                                                           "FloatColorScale.pso",
                                                           "BasBF_Normal.pso",
                                                           nullptr,
                                                           "BasBF_Multiple.pso",
                                                           "BasBF_Difference.pso",
                                                           "BasBF_Add.pso",
                                                           "BasBF_Screen.pso",
                                                           "BasBF_Overlay.pso",
                                                           "BasBF_Dodge.pso",
                                                           "BasBF_Burn.pso",
                                                           "BasBF_Darken.pso",
                                                           "BasBF_Lighten.pso",
                                                           "BasBF_SoftLight.pso",
                                                           "BasBF_HardLight.pso",
                                                           "BasBF_Exclusion.pso",
                                                           "BasBF_Normal_AlphaCh.pso",
                                                           "BasBF_Add_AlphaCh.pso",
                                                           "BasBF_Multiple_AOnly.pso",
                                                           "BasBF_Normal_PMA.pso",
                                                           nullptr,
                                                           "BasBF_Multiple_PMA.pso",
                                                           "BasBF_Difference_PMA.pso",
                                                           "BasBF_Add_PMA.pso",
                                                           "BasBF_Screen_PMA.pso",
                                                           "BasBF_Overlay_PMA.pso",
                                                           "BasBF_Dodge_PMA.pso",
                                                           "BasBF_Burn_PMA.pso",
                                                           "BasBF_Darken_PMA.pso",
                                                           "BasBF_Lighten_PMA.pso",
                                                           "BasBF_SoftLight_PMA.pso",
                                                           "BasBF_HardLight_PMA.pso",
                                                           "BasBF_Exclusion_PMA.pso",
                                                           "BasBF_Normal_AlphaCh_PMA.pso",
                                                           "BasBF_Add_AlphaCh_PMA.pso",
                                                           "BasBF_Multiple_AOnly_PMA.pso"};
    // Stands in for the six Hsb places of the main table. The HLOCK pair moves from offsets 4 and
    // 5 to offsets 2 and 3, so an Hsb offset is only meaningful together with its API.
    static const char *const hsbD3D11[6] = {
        "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", nullptr, nullptr};
    if (index < 0 || index >= FILTER_SHADER_COUNT) return nullptr;
    if (api == GRAPHICS_API_D3D11 && index >= FILTER_SHADER_HSB && index < FILTER_SHADER_HSB + 6)
        return hsbD3D11[index - FILTER_SHADER_HSB];
    // Position 43 is the first SSAO name, so on Direct3D 9 the SSAO shaders and FloatColorScale
    // have no name, while the blend shaders after them do.
    if (api == GRAPHICS_API_D3D9 && index >= 43 && index < FILTER_SHADER_BLEND) return nullptr;
    return names[index];
}

// Each selector picks a letter by its low two bits, so 4 reads as 0 and the table is never
// overrun. Selectors 0, 1, 2, 3 give RGBAMix_SRSGSBBA.pso, and with pma RGBAMix_SRSGSBBA_PMA.pso;
// at 24 characters that is the longest form, well within the 64 bytes.
void FormatChannelMixShaderName(char out[64], int r, int g, int b, int a, int pma) {
    static const char *const letters[4] = {"R", "G", "B", "A"};
    std::snprintf(out, 64, "RGBAMix_S%sS%sS%sB%s%s.pso", letters[r & 3], letters[g & 3], letters[b & 3],
                  letters[a & 3], pma ? "_PMA" : "");
}
