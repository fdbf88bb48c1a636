// Graph creation from images, divided graphs, reloads, the transfers of base images into graphs and
// the built-in graphs (see MdGraphLoad.h).
#include "MdGraphLoad.h"

#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGfxOs.h"
#include "MdGraphInternal.h"

#include "MdBaseFunc.h"
#include "MdBaseImageUtil.h"
#include "MdChar.h"
#include "MdCompressedImage.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// Turns pictures from a file, from memory or from a caller's BASEIMAGE into graphs, whole or cut
// into a grid of cells. A request is decoded into a RequestImages, given a graph handle, set up as
// a graph record and filled through TransferBaseImageToGraph, which hands textures to the back end
// and copies pixels itself for the software renderer. After a successful load the source is
// recorded with the handle, and a failed load deletes the handles it made. The creation settings
// and the colour key are global state, mostly captured when a request is initialised. Two built-in
// graphs are made on first use and cached.
constexpr const char *kTag = "MdGfx";
constexpr const char16_t kImageLoadFailed[] = u"画像ファイル %s のロードに失敗しました";

// Format codes 1 to 7 count as block-compressed and 0 is plain pixels. The transfers round to
// blocks of 4 x 4 pixels on this answer.
bool IsBlockCompressed(const BASEIMAGE *image) {
    return image->colorFormat.formatCode >= 1 && image->colorFormat.formatCode <= 7;
}

// The decoded (or the caller's) images of one request.
struct RequestImages {
    BASEIMAGE color = {};
    BASEIMAGE alpha = {};
    // The alpha image may be read or freed only when this is set; otherwise it stays zeroed.
    bool hasAlpha = false;
    bool owned = false;           // decoded here: freed with FreeRequestImages
    bool callerMirrored = false;  // a caller's images mirrored in place, mirrored back on release
    // The caller's own structures, remembered only when they were mirrored, so that the release
    // can flip the same pixels back.
    BASEIMAGE *callerColor = nullptr;
    BASEIMAGE *callerAlpha = nullptr;
};

// Decodes (or takes) the images of a request: 0 colour and alpha image, 1 colour only, -1 failed.
int LoadRequestImages(GRAPH_LOAD_REQUEST *r, RequestImages *out) {
    const GRAPH_LOAD_PARAM &p = r->param;
    const int mirror = r->reverse ? 1 : 0;
    if (r->fileName) {
        // The loader does the mirroring here, so decoded images need no flip afterwards. Its
        // answer tells what was found: 0 fills both images, 1 only the colour image. With
        // noAlphaImageFile set it gets no place for an alpha image.
        const int result = LoadBaseImageWithAlphaFile(&p.image, r->fileName, nullptr, 0, 0, nullptr, 0, 0, &out->color,
                                                      p.create.noAlphaImageFile ? nullptr : &out->alpha, mirror,
                                                      p.colorKeyOff);
        if (result < 0) return -1;
        out->owned = true;
        out->hasAlpha = result == 0;
        return result;
    }
    if (r->memImage) {
        const int result =
            LoadBaseImageWithAlphaFile(&p.image, nullptr, r->memImage, r->memImageSize, 1, r->alphaMemImage,
                                       r->alphaMemImageSize, 1, &out->color, r->alphaMemImage ? &out->alpha : nullptr,
                                       mirror, p.colorKeyOff);
        if (result < 0) return -1;
        out->owned = true;
        out->hasAlpha = result == 0;
        return result;
    }
    if (r->baseImage && r->baseImage->pixels) {
        // Only the structure is copied: the pixels remain the caller's, which is why owned stays
        // false. Later changes to the colour format, such as the mask update in
        // CreateGraphFromBaseImageEx, therefore land in the copy and not in the caller's
        // structure.
        out->color = *r->baseImage;
        out->hasAlpha = r->alphaBaseImage && r->alphaBaseImage->pixels;
        if (out->hasAlpha) out->alpha = *r->alphaBaseImage;
        // The flip goes through the caller's structure, and the copy taken above sees it through
        // the shared pixels. The images must therefore be writable and not in use elsewhere until
        // FreeRequestImages has run.
        if (r->reverse && FlipBaseImageHorizontally(r->baseImage) == 0 &&
            (!out->hasAlpha || FlipBaseImageHorizontally(r->alphaBaseImage) == 0)) {
            out->callerMirrored = true;
            out->callerColor = r->baseImage;
            out->callerAlpha = out->hasAlpha ? r->alphaBaseImage : nullptr;
        }
        return out->hasAlpha ? 0 : 1;
    }
    return -1;
}

// Undoes what LoadRequestImages did: decoded pixels are freed, and a caller's mirrored pixels are
// flipped a second time, which puts them back in their first order. The reset at the end clears
// both flags, so a repeated call does nothing.
void FreeRequestImages(RequestImages *images) {
    if (images->owned) {
        FreeBaseImagePixels(&images->color);
        if (images->hasAlpha) FreeBaseImagePixels(&images->alpha);
    }
    if (images->callerMirrored) {
        FlipBaseImageHorizontally(images->callerColor);
        if (images->callerAlpha) FlipBaseImageHorizontally(images->callerAlpha);
    }
    *images = RequestImages();
}

// The parameter is stored as "off" while the transfers take "use", so the sense is inverted here.
int UseColorKey(const GRAPH_LOAD_PARAM *p) { return p->colorKeyOff ? 0 : 1; }

// Whether an open file's first and last bytes announce an image format (IsImageFileSignature).
bool AnnouncesImage(const FILE_SYSTEM_FUNCS &funcs, FILE_STREAM file) {
    // Reads the head first, then finds the size by seeking to the end. A file shorter than the
    // tail buffer leaves tailBytes at 0, so the test then rests on the head alone. The read
    // position is not restored, and the caller closes the file afterwards.
    uint8_t head[kImageSignatureHeadBytes] = {}, tail[kImageSignatureTailBytes] = {};
    const size_t headBytes = funcs.Read(head, 1, sizeof head, file);
    size_t tailBytes = 0;
    if (funcs.Seek(file, 0, 2) == 0) {
        const int64_t size = funcs.Tell(file);
        if (size >= int64_t(sizeof tail) && funcs.Seek(file, size - int64_t(sizeof tail), 0) == 0)
            tailBytes = funcs.Read(tail, 1, sizeof tail, file);
    }
    return IsImageFileSignature(head, headBytes, tail, tailBytes) != 0;
}

// The name a log line shows for a request.
const char16_t *RequestName(const GRAPH_LOAD_REQUEST *r) { return r->fileName ? r->fileName : u"(memory)"; }

// A file or memory image of an image format that its loader refused: the load fails as an image's.
int BrokenImage(const GRAPH_LOAD_REQUEST *r) {
    WriteLogFormatUtf16(kImageLoadFailed, RequestName(r));
    return -1;
}

// A requested handle counts only when it is positive. Zero and negative values become -1, the same
// value a divided load passes when it has no handle list.
int NewGraphHandle(const GRAPH_CREATE_PARAM &create) {
    return CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, create.requestedHandle > 0 ? create.requestedHandle : -1);
}

// Records where the pixels came from. With a shareHandle of 0 or more every source pointer is
// passed as null and only that handle is given, so the cells of a divided graph refer to cell 0
// instead of each naming the source.
void StoreRestoreSource(const GRAPH_LOAD_REQUEST *r, int handle, int shareHandle, void *asyncData) {
    SetGraphRestoreSource(handle, shareHandle >= 0 ? nullptr : r->fileName, nullptr, nullptr, nullptr,
                          shareHandle >= 0 ? nullptr : r->memImage, r->memImageSize,
                          shareHandle >= 0 ? nullptr : r->alphaMemImage, r->alphaMemImageSize,
                          shareHandle >= 0 ? nullptr : r->baseImage, shareHandle >= 0 ? nullptr : r->alphaBaseImage,
                          r->reverse, r->param.image.premultiply, r->param.colorKeyOff, shareHandle, asyncData);
}

// The palette decision of a new graph: 0 none, else the palette's bits.
int PaletteBitsFor(const GRAPH_CREATE_PARAM *p, const BASEIMAGE *image, const BASEIMAGE *alphaImage) {
    // A palette is kept only for a plain one-byte format without a separate alpha image. If any
    // test fails the answer is 0 and the graph is made without a palette.
    const COLOR_FORMAT &f = image->colorFormat;
    if (p->noPaletteTextures || alphaImage || f.bytesPerPixel != 1 || f.channelCount != 0 || f.formatCode != 0)
        return 0;
    // A palette of 8-bit red, green and blue entries.
    if (f.redMask != 0xFF0000 || f.greenMask != 0xFF00 || f.blueMask != 0xFF) return 0;
    // A software image with a palette keeps no alpha.
    if (!g_GraphicsState.hardwareActive && f.alphaWidth != 0) return 0;
    return 8;
}

// A request with the parameters, target and flags, and no source yet.
void StartRequest(GRAPH_LOAD_REQUEST *r, const GRAPH_LOAD_PARAM *param, int reload, int targetHandle, int textureFlag,
                  int reverse) {
    // The initialisation has to come first because it clears the whole request. The values set
    // after it replace its defaults, among them the target of -1 and the texture flag of 1.
    InitGraphLoadRequest(r);
    r->param = *param;
    r->reload = reload;
    r->targetHandle = targetHandle;
    r->textureFlag = textureFlag;
    r->reverse = reverse;
}

void SetMemorySource(GRAPH_LOAD_REQUEST *r, const void *image, int size, const void *alphaImage, int alphaSize) {
    r->memImage = image;
    r->memImageSize = size;
    // An alpha image needs both a pointer and a positive size. If either is lacking both are
    // cleared, so later code can test the pointer alone.
    r->alphaMemImage = alphaImage && alphaSize > 0 ? alphaImage : nullptr;
    r->alphaMemImageSize = r->alphaMemImage ? alphaSize : 0;
}

// ---- Built-in graphs -------------------------------------------------------------------------------

int s_whiteGraph = 0;
// Both caches start at 0 and fall to -1 when their graph is deleted, so the getters test for a
// value above 0.
int s_noiseGraph = 0;

} // namespace

// Row i becomes pixel (i % 4, i / 4) of the 4 x 4 noise graph: row 6 lands at x = 2, y = 1. The
// entries are signed, so the image has to be a floating-point one.
const float kSsaoNoiseTable[16][3] = {
    {0.53f, -0.21f, 0.0f},  {-0.71f, 0.44f, 0.0f}, {0.12f, 0.93f, 0.0f},   {-0.34f, -0.88f, 0.0f},
    {0.97f, 0.05f, 0.0f},   {-0.15f, 0.62f, 0.0f}, {0.41f, -0.77f, 0.0f},  {-0.92f, -0.18f, 0.0f},
    {0.28f, 0.36f, 0.0f},   {-0.58f, 0.81f, 0.0f}, {0.74f, 0.66f, 0.0f},   {-0.06f, -0.47f, 0.0f},
    {0.85f, -0.52f, 0.0f},  {-0.39f, 0.09f, 0.0f}, {0.19f, -0.99f, 0.0f},  {-0.81f, 0.57f, 0.0f},
};

namespace {

// Makes a built-in graph from an image with the fixed internal parameters and keeps its handle in
// *cache, which the handle's deletion sets to -1.
int MakeBuiltInGraph(BASEIMAGE *image, int colorBits, int *cache) {
    GRAPH_CREATE_PARAM p;
    InitGraphCreateParam(&p, colorBits, 1, 0);
    GRAPH_LOAD_PARAM load;
    InitGraphLoadParams(&load);
    // InitGraphLoadParams has just captured the program's current creation settings. They are
    // replaced here so that a built-in graph does not take its format from whatever the program
    // last set.
    load.create = p;
    const int handle = NewGraphHandle(p);
    if (handle < 0) return -1;
    // This call goes below LoadGraphFromRequest, so no restore source is recorded for the
    // temporary image, which the getters free right after. The cache is still untouched at this
    // point, so a failure only has to delete the handle.
    if (CreateGraphFromBaseImageEx(&load, 0, handle, image, nullptr, 1, nullptr) < 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    SetGraphNotKeptOnReset(handle, 1);
    // Ties the cache to the handle's life. Without it the variable would keep a dead number, and
    // the validity test in the getters could not tell a later graph that was given the same
    // number.
    SetHandleDeleteNotify(handle, cache);
    *cache = handle;
    return handle;
}

} // namespace

// ---- Shared helpers --------------------------------------------------------------------------------

GraphWideName::GraphWideName(const char *name) {
    const int from = GetCurrentCharCodeFormat();
    // The first call has no buffer and only measures; the answer is in bytes. A null name is
    // converted as an empty one.
    const int need = ConvertStringCharCode(name ? name : "", -1, from, nullptr, 0, CHAR_CODE_FORMAT_UTF16LE);
    if (need <= 0) return;
    char16_t *buffer = local_;
    // Bytes are compared with bytes: a need of 512 still fits the local buffer, 514 goes to the
    // heap.
    if (size_t(need) > sizeof local_) {
        heap_ = static_cast<char16_t *>(AllocLibMemory(size_t(need), kTag, __LINE__));
        if (!heap_) return;
        buffer = heap_;
    }
    // The text pointer is set only after a successful conversion, so each early return above
    // leaves get() null. A heap buffer whose conversion failed is still freed by the destructor.
    if (ConvertStringCharCode(name ? name : "", -1, from, buffer, size_t(need), CHAR_CODE_FORMAT_UTF16LE) > 0)
        text_ = buffer;
}

GraphWideName::~GraphWideName() {
    if (heap_) FreeLibMemory(heap_);
}

GRAPH_RECORD *GraphRecordFor(int handle, void *asyncData) { return GetGraphRecord(handle, asyncData ? 1 : 0); }

// ---- Parameters ------------------------------------------------------------------------------------

int InitGraphLoadParams(GRAPH_LOAD_PARAM *param) {
    // The settings are copied at this moment, so changing a global setting after this call does
    // not alter a request already prepared. The clearing must stay ahead of the other calls, or it
    // would wipe what they filled in.
    std::memset(param, 0, sizeof *param);
    InitImageLoadParams(&param->image, 0);
    InitMovieOpenParam(&param->movie);
    CaptureGraphCreateParam(&param->create);
    param->colorKeyOff = GetUseColorKeyOnTransfer() ? 0 : 1;
    return 0;
}

void InitGraphLoadRequest(GRAPH_LOAD_REQUEST *request) {
    std::memset(request, 0, sizeof *request);
    InitGraphLoadParams(&request->param);
    // The cleared value 0 would read as a handle number, so "no target" and "no base graph" are
    // written as -1. The reload flag stays 0, which means a new graph.
    request->targetHandle = -1;
    request->baseHandle = -1;
    request->textureFlag = 1;
}

// ---- Creating graphs -------------------------------------------------------------------------------

int LoadGraphFile(const char *name, int flag) {
    // The request only points at this converted text, so it has to outlive the load. That works
    // because the load runs to its end before this function returns.
    GraphWideName wide(name);
    if (!wide.get()) return -1;
    return LoadGraphFileW(wide.get(), flag, 0, 0);
}

int LoadGraphFileW(const char16_t *name, int flag, int reverse, int option) {
    (void)flag;
    if (!name) return -1;
    GRAPH_LOAD_REQUEST r;
    InitGraphLoadRequest(&r);
    r.fileName = name;
    r.reverse = reverse;
    r.movieOption = option;
    return CreateGraphFromLoadRequest(&r, IsASyncLoadEnabled(), nullptr);
}

int LoadBlendGraphFile(const char *name) {
    // The setting is switched on globally for this one load and put back whether the load
    // succeeded or not. The request captures its creation settings inside LoadGraphFile, so the
    // switch must come before that call.
    const int saved = g_GraphicsState.createSettings.blendImage;
    g_GraphicsState.createSettings.blendImage = 1;
    const int handle = LoadGraphFile(name, 0);
    g_GraphicsState.createSettings.blendImage = saved;
    return handle;
}

int CreateGraphFromMemoryImage(const void *image, int size, const void *alphaImage, int alphaSize, int textureFlag,
                               int reverse) {
    GRAPH_LOAD_PARAM p;
    InitGraphLoadParams(&p);
    return CreateGraphFromMemWithParams(&p, 0, -1, image, size, alphaImage, alphaSize, textureFlag, reverse,
                                        IsASyncLoadEnabled());
}

// Loads into an existing graph, so the answer is 0 or -1 and not a handle. The new image must have
// the graph's width and height, which CreateGraphFromBaseImageEx checks.
int RecreateGraphFromMemoryImage(const void *image, int size, int handle, const void *alphaImage, int alphaSize,
                                 int textureFlag, int reverse) {
    GRAPH_LOAD_PARAM p;
    InitGraphLoadParams(&p);
    return CreateGraphFromMemWithParams(&p, 1, handle, image, size, alphaImage, alphaSize, textureFlag, reverse,
                                        IsASyncLoadEnabled());
}

int CreateGraphFromMemWithParams(const GRAPH_LOAD_PARAM *param, int reload, int targetHandle, const void *image,
                                 int size, const void *alphaImage, int alphaSize, int textureFlag, int reverse,
                                 int asyncFlag) {
    if (!image || size <= 0) return -1;
    GRAPH_LOAD_REQUEST r;
    StartRequest(&r, param, reload, targetHandle, textureFlag, reverse);
    SetMemorySource(&r, image, size, alphaImage, alphaSize);
    return CreateGraphFromLoadRequest(&r, asyncFlag, nullptr);
}

// With reverse set the caller's images are mirrored in place during the load and mirrored back at
// its end. A caller whose images must not be written has to pass copies, as
// CreateGraphFromBaseImage2 does.
int CreateGraphFromBaseImagesWithParams(const GRAPH_LOAD_PARAM *param, int reload, int targetHandle,
                                        BASEIMAGE *image, BASEIMAGE *alphaImage, int textureFlag, int reverse,
                                        int asyncFlag, void *asyncData) {
    if (!image || !image->pixels) return -1;
    GRAPH_LOAD_REQUEST r;
    StartRequest(&r, param, reload, targetHandle, textureFlag, reverse);
    r.baseImage = image;
    r.alphaBaseImage = alphaImage;
    return CreateGraphFromLoadRequest(&r, asyncFlag, asyncData);
}

int CreateGraphFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int textureFlag, void *asyncData) {
    if (!g_GraphicsState.initialised || !image || !image->pixels) return -1;
    GRAPH_LOAD_PARAM p;
    InitGraphLoadParams(&p);
    // Nothing is mirrored: the images are read, never written.
    return CreateGraphFromBaseImagesWithParams(&p, 0, -1, const_cast<BASEIMAGE *>(image),
                                               const_cast<BASEIMAGE *>(alphaImage), textureFlag, 0, 0, asyncData);
}

int CreateGraphFromBaseImage2(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int textureFlag, int reverse) {
    if (!reverse) return CreateGraphFromBaseImage(image, alphaImage, textureFlag, nullptr);
    // A reversed graph is mirrored from copies: the caller's images stay as they are.
    if (!g_GraphicsState.initialised || !image || !image->pixels) return -1;
    BASEIMAGE color = {}, alpha = {};
    if (AllocBaseImageWithColorData(image->width, image->height, &image->colorFormat, &color) < 0) return -1;
    BltBaseImageAt(0, 0, const_cast<BASEIMAGE *>(image), &color);
    // The alpha copy is made only when there is an alpha image with pixels; otherwise alpha.pixels
    // stays null, and the call below passes no alpha image. If the copy fails, the colour copy
    // made above has to be released as well.
    if (alphaImage && alphaImage->pixels &&
        (AllocBaseImageWithColorData(alphaImage->width, alphaImage->height, &alphaImage->colorFormat, &alpha) < 0 ||
         BltBaseImageAt(0, 0, const_cast<BASEIMAGE *>(alphaImage), &alpha) < 0)) {
        FreeBaseImagePixels(&color);
        FreeBaseImagePixels(&alpha);
        return -1;
    }
    GRAPH_LOAD_PARAM p;
    InitGraphLoadParams(&p);
    const int handle = CreateGraphFromBaseImagesWithParams(&p, 0, -1, &color, alpha.pixels ? &alpha : nullptr,
                                                           textureFlag, 1, 0, nullptr);
    FreeBaseImagePixels(&color);
    FreeBaseImagePixels(&alpha);
    return handle;
}

int CreateDividedGraphsFromMemory(const void *image, int size, int count, int columns, int rows, int cellWidth,
                                  int cellHeight, int *handles, int textureFlag, int reverse, const void *alphaImage,
                                  int alphaSize) {
    if (!image || size <= 0 || !handles) return -1;
    GRAPH_LOAD_REQUEST r;
    InitGraphLoadRequest(&r);
    SetMemorySource(&r, image, size, alphaImage, alphaSize);
    r.cellCount = count;
    r.columns = columns;
    r.rows = rows;
    r.cellWidth = cellWidth;
    r.cellHeight = cellHeight;
    // Only the cell size is set here. The steps stay 0 from the initialisation, which
    // CreateDivGraphFromGraphImage reads as "step by the cell size".
    r.cellWidthF = float(cellWidth);
    r.cellHeightF = float(cellHeight);
    r.handles = handles;
    r.textureFlag = textureFlag;
    r.reverse = reverse;
    return CreateDividedGraphsFromRequest(&r, IsASyncLoadEnabled());
}

// The common way in for single graphs. It provides the handle, lets LoadGraphFromRequest fill it
// and answers with the new handle, or with 0 when an existing graph was reloaded.
int CreateGraphFromLoadRequest(GRAPH_LOAD_REQUEST *r, int asyncFlag, void *asyncData) {
    (void)asyncFlag;
    if (!asyncData) GfxActiveWait();
    int handle;
    if (r->reload) {
        // A reload needs a target that exists and has no load of its own pending; otherwise
        // nothing is touched.
        if (GetHandleASyncState(r->targetHandle) != 0 || !GraphRecordFor(r->targetHandle, asyncData)) return -1;
        handle = r->targetHandle;
    } else {
        handle = NewGraphHandle(r->param.create);
        if (handle < 0) return -1;
    }
    const int saved = r->targetHandle;
    // LoadGraphFromRequest finds its graph through the request, so the handle is lent to it for
    // the call. The caller's value is put back afterwards, on failure too.
    r->targetHandle = handle;
    const int result = LoadGraphFromRequest(r, asyncData);
    r->targetHandle = saved;
    if (result < 0) {
        // Only a handle made above is deleted. After a failed reload the handle still belongs to
        // the caller.
        if (!r->reload) DeleteTypedHandle(handle);
        return -1;
    }
    return r->reload ? 0 : handle;
}

// Tries the source as an image first. Once the decoding has succeeded the result is final, even if
// the graph then cannot be made; only a source that would not decode goes on to the movie reader,
// and never on a reload.
int LoadGraphFromRequest(GRAPH_LOAD_REQUEST *r, void *asyncData) {
    RequestImages images;
    if (LoadRequestImages(r, &images) >= 0) {
        const int result = CreateGraphFromBaseImageEx(&r->param, r->reload, r->targetHandle, &images.color,
                                                      images.hasAlpha ? &images.alpha : nullptr, r->textureFlag,
                                                      asyncData);
        if (result == 0) {
            GRAPH_RECORD *g = GraphRecordFor(r->targetHandle, asyncData);
            // Held while the new source replaces it, so its address stays unique until the views move.
            GRAPH_RESTORE_SOURCE *previous = g->restoreSource;
            // Suppose the graph holds the only reference: the count goes from 1 to 2 here, storing
            // the new source may drop the graph's own, and the decrement below then reaches 0 and
            // frees the block. Without the extra reference the old address could be freed too
            // early and then be compared with a new block at the same place.
            if (previous) previous->refCount += 1;
            StoreRestoreSource(r, r->targetHandle, -1, asyncData);
            if (previous) {
                // Only a reloaded graph can have others that still refer to its old source, so a
                // new graph skips this step.
                if (r->reload) MoveSharedRestoreSource(r->targetHandle, previous);
                if (--previous->refCount <= 0) FreeLibMemory(previous);
            }
        }
        FreeRequestImages(&images);
        return result;
    }
    // Not an image: a file that exists, or an image in memory, may be a movie, unless its bytes
    // announce an image format (a broken image, which no movie reader is given).
    if (r->reload || (!r->fileName && !r->memImage)) return -1;
    if (r->fileName) {
        // Opening the file separately tells a missing file from one whose contents could not be
        // read, so that each gets its own log line.
        const FILE_STREAM file = r->param.image.fileFuncs.Open(r->fileName, 0, 1, 0);
        if (!file) {
            WriteLogFormatUtf16(u"画像ファイル %s がありません", r->fileName);
            return -1;
        }
        const bool image = AnnouncesImage(r->param.image.fileFuncs, file);
        r->param.image.fileFuncs.Close(file);
        if (image) return BrokenImage(r);
    } else if (IsImageFileSignature(r->memImage, size_t(r->memImageSize), r->memImage, size_t(r->memImageSize))) {
        // For a memory image the test above gets the whole buffer as both head and tail, so no
        // copying is needed.
        return BrokenImage(r);
    }
    if (OpenGraphMovie(r, r->targetHandle, r->fileName, r->memImage, r->memImageSize, r->textureFlag, r->movieOption,
                       asyncData) < 0)
        return -1;
    // A new movie graph has no picture of its own yet, so it starts as transparent black: all four
    // values are 0.
    FillGraph(r->targetHandle, 0, 0, 0, 0);
    return 0;
}

int CreateDividedGraphsFromRequest(GRAPH_LOAD_REQUEST *r, int asyncFlag) {
    (void)asyncFlag;
    if (r->cellCount <= 0 || !r->handles) return -1;
    const int count = r->cellCount;
    GRAPH_CREATE_PARAM &create = r->param.create;
    // Deletes the handles made so far, then sets the whole output array to -1. If the fourth of
    // eight cells fails, handles 0 to 2 are deleted and all eight entries read -1, so the caller
    // is left with no stale number.
    auto fail = [&](int made) {
        for (int i = 0; i < made; ++i) DeleteTypedHandle(r->handles[i]);
        for (int i = 0; i < count; ++i) r->handles[i] = -1;
        return -1;
    };
    if (!r->reload) {
        // The list is used only when it covers every cell. A shorter one is ignored altogether,
        // not used for the first few.
        const bool listed = create.handleList && create.handleListCount >= count;
        for (int i = 0; i < count; ++i) {
            const int h = CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, listed ? create.handleList[i] : -1);
            if (h < 0) return fail(i);
            r->handles[i] = h;
        }
        // The list is used up by this load. Its pointer is cleared together with the free so that
        // nothing that reads the parameters later finds the released block.
        if (listed) {
            FreeLibMemory(create.handleList);
            create.handleList = nullptr;
            create.handleListCount = 0;
        }
        // A temporary graph that takes the whole picture; the cells are then derived from it. It
        // is not written to the caller's array.
        r->baseHandle = CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, -1);
        if (r->baseHandle < 0) return fail(count);
    }
    const int result = LoadDividedGraphsFromRequest(r, nullptr);
    if (!r->reload) {
        // The base handle goes on success as well as on failure, so the cells must not depend on
        // it once the load is over.
        DeleteTypedHandle(r->baseHandle);
        r->baseHandle = -1;
        if (result < 0) return fail(count);
    }
    return result < 0 ? -1 : 0;
}

// Unlike LoadGraphFromRequest this never tries a movie: a source that does not decode as an image
// ends the load with a log line.
int LoadDividedGraphsFromRequest(GRAPH_LOAD_REQUEST *r, void *asyncData) {
    RequestImages images;
    if (LoadRequestImages(r, &images) < 0) {
        WriteLogFormatUtf16(kImageLoadFailed, RequestName(r));
        return -1;
    }
    const int result =
        CreateDivGraphFromGraphImage(r, &images.color, images.hasAlpha ? &images.alpha : nullptr, asyncData);
    FreeRequestImages(&images);
    return result;
}

namespace {

// Where cell n lies: its column (counted from the right when reversed) and row, times the steps.
void CellPosition(const GRAPH_LOAD_REQUEST *r, int n, int stepX, int stepY, float stepXF, float stepYF, int *x,
                  int *y, float *xf, float *yf) {
    const int row = n / r->columns;
    // A reversed load mirrors the whole picture, so the columns are counted from the right to keep
    // cell n with its own handle. With 4 columns and steps of 32 x 16, n = 5 lies in row 1, column
    // 1, at (32, 16); reversed it is column 4 - 1 - 1 = 2, at (64, 16). The column count must be
    // above 0, which CreateDivGraphFromGraphImage has checked.
    const int column = r->reverse ? r->columns - 1 - n % r->columns : n % r->columns;
    *x = column * stepX;
    *y = row * stepY;
    *xf = float(column) * stepXF;
    *yf = float(row) * stepYF;
}

// Reloads decoded images into the cells of an earlier divided load.
int ReloadDividedGraphs(GRAPH_LOAD_REQUEST *r, BASEIMAGE *image, BASEIMAGE *alphaImage, int stepX, int stepY,
                        float stepXF, float stepYF, void *asyncData) {
    GRAPH_RECORD *first = GraphRecordFor(r->handles[0], asyncData);
    if (!first) return -1;
    // The products are formed in 64 bits because large counts and steps could overflow an int and
    // slip past the test.
    if (int64_t(r->columns) * stepX > image->width || int64_t(r->rows) * stepY > image->height) return -1;
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    const int useKey = UseColorKey(&r->param);
    bool shared = true;
    // Looks up every cell and stores its new position before any pixel moves, so a missing handle
    // ends the reload while the pictures are still whole. The same pass finds out whether all
    // cells still share one source.
    for (int n = 0; n < r->cellCount; ++n) {
        GRAPH_RECORD *g = GraphRecordFor(r->handles[n], asyncData);
        if (!g) return -1;
        if (g->source != first->source) shared = false;
        int x, y;
        float xf, yf;
        CellPosition(r, n, stepX, stepY, stepXF, stepYF, &x, &y, &xf, &yf);
        g->imageX = x;
        g->imageY = y;
        g->imageXF = xf;
        g->imageYF = yf;
    }
    // When all cells share a source of exactly the image's size, one transfer through cell 0
    // refreshes them all. If any cell has a source of its own, or the sizes differ, each cell is
    // filled separately below.
    if (shared && first->source->width == image->width && first->source->height == image->height) {
        const MD_RECT whole = {0, 0, image->width, image->height};
        return TransferBaseImageToGraph(&whole, 0, 0, r->handles[0], image, alphaImage, 0, useKey, 1, asyncData);
    }
    for (int n = 0; n < r->cellCount; ++n) {
        // The first loop has already found this handle and set its position, which now chooses the
        // part of the image the cell receives.
        GRAPH_RECORD *g = GraphRecordFor(r->handles[n], asyncData);
        if (TransferBaseImageToGraphFromPos(image, alphaImage, g->imageX, g->imageY, r->handles[n], useKey,
                                            asyncData) < 0)
            return -1;
    }
    return 0;
}

} // namespace

int CreateDivGraphFromGraphImage(GRAPH_LOAD_REQUEST *r, BASEIMAGE *image, BASEIMAGE *alphaImage, void *asyncData) {
    // Fewer cells than the grid holds are allowed, more are not: 3 columns by 2 rows take at most
    // 6. These tests also keep CellPosition from dividing by zero.
    if (r->columns <= 0 || r->rows <= 0 || r->cellCount > int64_t(r->columns) * r->rows) return -1;
    if (r->cellWidth <= 0 || r->cellHeight <= 0) return -1;
    // A step of 0 or less falls back to the cell size, which sets the cells edge to edge. A larger
    // step leaves gaps between them and a smaller one makes them overlap.
    const int stepX = r->stepX > 0 ? r->stepX : r->cellWidth;
    const int stepY = r->stepY > 0 ? r->stepY : r->cellHeight;
    const float stepXF = r->stepXF > 0.0f ? r->stepXF : r->cellWidthF;
    const float stepYF = r->stepYF > 0.0f ? r->stepYF : r->cellHeightF;
    if (r->reload) return ReloadDividedGraphs(r, image, alphaImage, stepX, stepY, stepXF, stepYF, asyncData);

    if (CreateGraphFromBaseImageEx(&r->param, 0, r->baseHandle, image, alphaImage, r->textureFlag, asyncData) < 0)
        return -1;
    int result = 0;
    for (int n = 0; n < r->cellCount && result == 0; ++n) {
        int x, y;
        float xf, yf;
        CellPosition(r, n, stepX, stepY, stepXF, stepYF, &x, &y, &xf, &yf);
        const int row = n / r->columns;
        // The test uses the step, not the cell size. In an image 128 wide with a step of 32, the
        // column at x = 96 ends at 128 and passes, while one at x = 128 would end at 160 and stops
        // the load.
        if (int64_t(x) + stepX > image->width || int64_t(row + 1) * stepY > image->height) {
            WriteLogUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 "
                          u"in CreateDivGraphFromGraphImage\n");
            result = -1;
            break;
        }
        if (DeriveGraphChecked(r->handles[n], r->floatCells, x, xf, y, yf, r->cellWidth, r->cellWidthF, r->cellHeight,
                               r->cellHeightF, r->baseHandle, asyncData) < 0) {
            WriteLogUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
            result = -1;
        }
    }
    if (result == 0) {
        // Cell 0 records the real source and has to come first, because the other cells then name
        // its handle as theirs.
        StoreRestoreSource(r, r->handles[0], -1, asyncData);
        for (int n = 1; n < r->cellCount; ++n) StoreRestoreSource(r, r->handles[n], r->handles[0], asyncData);
    } else {
        WriteLogFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました", RequestName(r));
    }
    return result;
}

int CreateGraphFromBaseImageEx(const GRAPH_LOAD_PARAM *param, int reload, int handle, BASEIMAGE *image,
                               BASEIMAGE *alphaImage, int textureFlag, void *asyncData) {
    // The unused-bits mask is brought up to date first, so that both the set-up and the transfer
    // get a finished colour format.
    UpdateColorDataUnusedMask(&image->colorFormat);
    if (alphaImage) UpdateColorDataUnusedMask(&alphaImage->colorFormat);
    if (!reload && SetUpGraphFromBaseImage(&param->create, handle, image, alphaImage, textureFlag, asyncData) < 0)
        return -1;
    GRAPH_RECORD *g = GraphRecordFor(handle, asyncData);
    // A reload skips the set-up and keeps the graph's record, so the new image must match its size
    // exactly; nothing is scaled or clipped to fit.
    if (!g || g->width != image->width || g->height != image->height) return -1;
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    return TransferBaseImageToGraphFromPos(image, alphaImage, 0, 0, handle, UseColorKey(param), asyncData);
}

int SetUpGraphFromBaseImage(const GRAPH_CREATE_PARAM *param, int handle, const BASEIMAGE *image,
                            const BASEIMAGE *alphaImage, int textureFlag, void *asyncData) {
    (void)textureFlag;
    if (!g_GraphicsState.initialised || !image) return -1;
    if (!asyncData) GfxActiveWait();
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    // The image overrides some of the requested settings, so they are changed in a copy. The
    // cube-map flag, for one, comes from the face count alone: 6 faces set it, any other number
    // clears it.
    GRAPH_CREATE_PARAM p = *param;
    p.cubeMap = image->faceCount == 6 ? 1 : 0;
    const int paletteBits = PaletteBitsFor(&p, image, alphaImage);
    const COLOR_FORMAT &f = image->colorFormat;
    // An image that states its channels decides the graph's layout, so a floating-point picture is
    // not squeezed into the requested format. Render targets keep these values in separate fields,
    // hence the two branches.
    if (f.channelCount != 0 && f.bitsPerChannel != 0) {
        p.bitsPerChannel = f.bitsPerChannel;
        if (p.renderTarget) {
            p.renderTargetChannelCount = f.channelCount;
            p.renderTargetFloat = f.floatFlag;
        } else {
            p.channelCount = f.channelCount;
            p.floatChannels = f.floatFlag;
        }
    }
    // The graph gets alpha when the image has alpha bits of its own or comes with a separate alpha
    // image.
    const int alpha = f.alphaWidth != 0 || alphaImage ? 1 : 0;
    return SetUpGraphRecord(&p, handle, image->width, image->height, alpha, paletteBits ? 1 : 0, paletteBits,
                            f.formatCode, image->mipCount == 0 ? -1 : image->mipCount, asyncData);
}

// ---- Transfers -------------------------------------------------------------------------------------

int TransferBaseImageToGraph(const MD_RECT *src, int x, int y, int handle, const BASEIMAGE *image,
                             const BASEIMAGE *alphaImage, int blendFlag, int useColorKey, int wholeSource,
                             void *asyncData) {
    if (!g_GraphicsState.initialised || !src || !image || !image->pixels) return -1;
    GRAPH_RECORD *g = GraphRecordFor(handle, asyncData);
    if (!g || !g->source) return -1;
    // Works on copies of the structures, because the rounding below changes their sizes. The
    // pixels stay shared with the caller.
    BASEIMAGE color = *image, alpha = alphaImage && alphaImage->pixels ? *alphaImage : BASEIMAGE{};
    const bool withAlpha = alpha.pixels != nullptr;
    MD_RECT rect = *src;
    if (IsBlockCompressed(&color)) {
        color.width = GraphRoundUp4(color.width);
        color.height = GraphRoundUp4(color.height);
        if (withAlpha && IsBlockCompressed(&alpha)) {
            alpha.width = GraphRoundUp4(alpha.width);
            alpha.height = GraphRoundUp4(alpha.height);
        }
        // Compressed pixels can only be taken in whole 4 x 4 blocks, so the rectangle grows
        // outwards: 5 to 30 becomes 4 to 32. The image size was rounded up in the same way, so an
        // image 30 wide counts as 32 and the range test below still passes.
        rect.left &= ~3;
        rect.top &= ~3;
        rect.right = GraphRoundUp4(rect.right);
        rect.bottom = GraphRoundUp4(rect.bottom);
    }
    if ((g->source->format.cubeMap != 0) != (image->faceCount == 6)) return -1;
    // An empty rectangle counts as success, and it is tested before the range, so it succeeds even
    // when it lies outside the image.
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    if (rect.left < 0 || rect.top < 0 || rect.right > color.width || rect.bottom > color.height) return -1;

    if (g->source->format.texture) {
        const int options = (blendFlag ? GRAPH_TRANSFER_BLEND : 0) | (useColorKey ? GRAPH_TRANSFER_COLOR_KEY : 0) |
                            (wholeSource ? GRAPH_TRANSFER_WHOLE_SOURCE : 0);
        return TransferImageToTexture_Platform(g, &rect, x, y, &color, withAlpha ? &alpha : nullptr, options,
                                               asyncData ? 1 : 0) < 0
                   ? -1
                   : 0;
    }
    // The software renderer reads plain pixels only: block-compressed images are expanded into copies.
    color = *image;
    // Drops the rounded sizes used for textures and starts again from the caller's structures.
    // Expanding works on these copies, and the two flags record which of them own pixels that must
    // be freed before returning.
    alpha = withAlpha ? *alphaImage : BASEIMAGE{};
    bool colorExpanded = false, alphaExpanded = false;
    if (IsBlockCompressed(&color)) {
        colorExpanded = ExpandCompressedBaseImage(&color, 0) == 0;
        if (!colorExpanded) {
            WriteLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
    }
    if (withAlpha && IsBlockCompressed(&alpha)) {
        alphaExpanded = ExpandCompressedBaseImage(&alpha, 0) == 0;
        if (!alphaExpanded) {
            if (colorExpanded) FreeBaseImagePixels(&color);
            WriteLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
    }
    // With wholeSource the copy goes into the complete source image that several graphs may share;
    // otherwise into this graph's own part of it.
    MEMIMG *target = wholeSource ? &g->source->image : &g->memImg;
    int result = -1;
    if (x >= 0 && y >= 0) {
        int width = rect.right - rect.left, height = rect.bottom - rect.top;
        // Clips at the right and bottom edges: 32 columns written at x = 48 into a target 64 wide
        // become 16. When nothing is left the answer is still 0. Negative positions are not
        // clipped but refused by the test above.
        if (width > target->width - x) width = target->width - x;
        if (height > target->height - y) height = target->height - y;
        result = width <= 0 || height <= 0 ? 0
                 : MemImgCopyFromBaseImage(&color, withAlpha ? &alpha : nullptr, target, rect.left, rect.top, width,
                                           height, x, y, useColorKey) < 0
                     ? -1
                     : 0;
    }
    MEMIMG_BASE *b = target->base;
    if (result == 0 && b->hasPalette && b->palette && b->formatIndex <= 1) {
        // A paletted image keys out the palette entry of the transparent colour (entry 0 when none is).
        const uint32_t key = g_GraphicsState.createSettings.colorKey;
        uint32_t index = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t e = b->formatIndex == 0 ? static_cast<const uint16_t *>(b->palette)[i]
                                                   : static_cast<const uint32_t *>(b->palette)[i] & 0xFFFFFFu;
            // Palettes of format 0 hold 16-bit entries, so the key is cut down to 5, 6 and 5 bits
            // first: 0xFF00FF gives red 31, green 0 and blue 31, which packs to 0xF81F. The first
            // matching entry wins.
            const uint32_t want = b->formatIndex == 0
                                      ? (((key >> 19) & 31) << 11) | (((key >> 10) & 63) << 5) | ((key >> 3) & 31)
                                      : key;
            if (e == want) {
                index = i;
                break;
            }
        }
        b->colorKey = index;
    }
    if (colorExpanded) FreeBaseImagePixels(&color);
    if (alphaExpanded) FreeBaseImagePixels(&alpha);
    return result;
}

int TransferBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *alphaImage, const MD_RECT *src, int x, int y,
                               int handle, int useColorKey, void *asyncData) {
    GRAPH_RECORD *g = GraphRecordFor(handle, asyncData);
    if (!g || !src) return -1;
    // Stores which image pixel lies under the graph's corner, so that image position = graph
    // position + imageX. Copying from src->left = 40 to x = 8 gives 32. The float fields have to
    // be kept in step with the integer ones.
    g->imageX = src->left - x;
    g->imageY = src->top - y;
    g->imageXF = float(g->imageX);
    g->imageYF = float(g->imageY);
    return TransferBaseImageToGraph(src, x, y, handle, image, alphaImage, 0, useColorKey, 0, asyncData);
}

// Fills the whole graph from the image, starting at the given position. The image has to cover a
// rectangle of the graph's size there, or the transfer refuses it.
int TransferBaseImageToGraphFromPos(const BASEIMAGE *image, const BASEIMAGE *alphaImage, int imageX, int imageY,
                                    int handle, int useColorKey, void *asyncData) {
    GRAPH_RECORD *g = GraphRecordFor(handle, asyncData);
    if (!g) return -1;
    g->imageX = imageX;
    g->imageY = imageY;
    g->imageXF = float(imageX);
    g->imageYF = float(imageY);
    const MD_RECT src = {imageX, imageY, imageX + g->width, imageY + g->height};
    return TransferBaseImageToGraph(&src, 0, 0, handle, image, alphaImage, 0, useColorKey, 0, asyncData);
}

int CopyBitmapOrBaseImageToGraphAt(const COLOR_FORMAT *format, void *bitmap, void *alphaBitmap, int bitmapFlag,
                                   const BASEIMAGE *image, const BASEIMAGE *alphaImage, const MD_RECT *src, int x,
                                   int y, int handle) {
    if (!g_GraphicsState.initialised) return -1;
    BASEIMAGE bitmapImage, alphaBitmapImage;
    if (bitmapFlag) {
        if (!format || GfxOsDescribeBitmap(bitmap, format, &bitmapImage) < 0) return -1;
        image = &bitmapImage;
        // The alpha bitmap is described with the same colour format as the colour bitmap. If it
        // cannot be described the copy goes on without alpha instead of failing.
        alphaImage = alphaBitmap && GfxOsDescribeBitmap(alphaBitmap, format, &alphaBitmapImage) == 0
                         ? &alphaBitmapImage
                         : nullptr;
    }
    if (!image || !image->pixels) return -1;
    const MD_RECT whole = {0, 0, image->width, image->height};
    if (TransferBaseImageToGraphAt(image, alphaImage, src ? src : &whole, x, y, handle, GetUseColorKeyOnTransfer(),
                                   nullptr) < 0)
        return -1;
    // Recorded only after the pixels have arrived, so a failed copy leaves the earlier source in
    // place. Either the bitmaps or the images are passed on, never both, because with bitmapFlag
    // set the images are only descriptions on this function's stack.
    SetGraphRestoreSource(handle, nullptr, format, bitmapFlag ? bitmap : nullptr, bitmapFlag ? alphaBitmap : nullptr,
                          nullptr, 0, nullptr, 0, bitmapFlag ? nullptr : image, bitmapFlag ? nullptr : alphaImage, 0, 0,
                          GetUseColorKeyOnTransfer() ? 0 : 1, -1, nullptr);
    return 0;
}

int FillGraph(int graph, int red, int green, int blue, int alpha) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g || !g->source) return -1;
    GRAPH_SOURCE_IMAGE *s = g->source;
    // Values outside 0 to 255 are pulled to the nearest end, so -5 becomes 0 and 300 becomes 255,
    // instead of spilling into a neighbouring channel when the colour is packed.
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    alpha = clamp(alpha);
    if (s->format.texture) {
        // The back end fills the graph's own rectangle, also when it is part of a larger source.
        const int answer = FillGraph_Platform(g, red, green, blue, alpha);
        // The back end gives three kinds of answer: below 0 it failed, 2 means it cannot fill this
        // graph directly, and anything else means the fill is done.
        if (answer < 0) return -1;
        if (answer != 2) return 0;
        // The back end cannot fill directly: an image of the colour goes in instead.
        return FillGraphByUpload(graph, 0, 0, g->width, g->height, red, green, blue, alpha);
    }
    // A software graph that is only part of a larger source is filled as a rectangle, which leaves
    // the neighbouring cells alone. Only a graph as large as its source takes the quicker fill of
    // the whole image.
    if (g->width != s->width || g->height != s->height)
        return FillGraphRect(graph, 0, 0, g->width, g->height, red, green, blue, alpha);
    MEMIMG &img = s->image;
    if (!MemImgIsValid(&img)) return -1;
    MemImgFillRect(&img, nullptr, PackColorCode(img.base->colorFormat, red, green, blue, alpha));
    return 0;
}

// Paints a temporary image in the colour and transfers it. A width or height of 0 succeeds without
// doing anything.
int FillGraphByUpload(int graph, int x, int y, int w, int h, int red, int green, int blue, int alpha) {
    if (w == 0 || h == 0) return 0;
    BASEIMAGE image = {};
    if (AllocBaseImageARGB32(w, h, &image) < 0) return -1;
    PaintWholeBaseImage(&image, red, green, blue, alpha);
    const MD_RECT whole = {0, 0, w, h};
    // The colour key is off here, so that a fill with the transparent colour itself still writes
    // the alpha that was asked for. Calling the transfer directly also leaves the graph's stored
    // image position unchanged.
    const int result = TransferBaseImageToGraph(&whole, x, y, graph, &image, nullptr, 0, 0, 0, nullptr);
    FreeBaseImagePixels(&image);
    return result;
}

// ---- Built-in graphs -------------------------------------------------------------------------------

int GetWhiteGraph8x8() {
    // The cached handle is used only while it is still a valid graph; otherwise a new one is made
    // and replaces it in the cache.
    if (s_whiteGraph > 0 && IsValidGraphHandle(s_whiteGraph)) return s_whiteGraph;
    BASEIMAGE image = {};
    if (AllocBaseImageARGB32(8, 8, &image) < 0) return -1;
    PaintWholeBaseImage(&image, 255, 255, 255, 255);
    const int handle = MakeBuiltInGraph(&image, 16, &s_whiteGraph);
    FreeBaseImagePixels(&image);
    return handle;
}

int GetSsaoNoiseGraph() {
    if (s_noiseGraph > 0 && IsValidGraphHandle(s_noiseGraph)) return s_noiseGraph;
    BASEIMAGE image = {};
    if (AllocBaseImageARGBF32(4, 4, &image) < 0) return -1;
    for (int i = 0; i < 16; ++i) {
        // Rows are stepped by the image's pitch and pixels by 16 bytes, four floats each. Entry 6
        // lies one pitch plus 32 bytes from the start.
        float *pixel = reinterpret_cast<float *>(static_cast<uint8_t *>(image.pixels) +
                                                 ptrdiff_t(i / 4) * image.pitch + ptrdiff_t(i % 4) * 16);
        pixel[0] = kSsaoNoiseTable[i][0];
        pixel[1] = kSsaoNoiseTable[i][1];
        pixel[2] = kSsaoNoiseTable[i][2];
        pixel[3] = 1.0f;
    }
    // Asks for a 32-bit graph to go with the floating-point image. On failure this returns -1 and
    // the occlusion pass, which accepts only handles above 0, gives up.
    const int handle = MakeBuiltInGraph(&image, 32, &s_noiseGraph);
    FreeBaseImagePixels(&image);
    return handle;
}
