// The outside Live2D Cubism Core library ("Live2DCubismCore.dll") as the layer binds it: its 36
// entry points in the order they are resolved and checked, each with its type and the log line
// written when it is missing (the line names it in its decorated 32-bit form). The library's
// functions use the standard calling convention in 32-bit builds and are exported undecorated.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit __stdcall makes the called function remove its own arguments from the stack. A pointer
// typed with the default convention would make the caller remove them too and unbalance the stack.
// 64-bit builds have no such distinction, so the macro is empty there.
#define CSM_CALL __stdcall
#else
#define CSM_CALL
#endif

// One macro table drives the whole binding: it expands below into a struct of typed function
// pointers, and the two arrays declared at the end hold the matching names and log lines. Row i
// therefore has to mean the same function in all three. An entry is added, removed or moved in the
// table, and the count follows it. csmMoc and csmModel are never defined, so callers can only pass
// pointers to them and must ask csmGetSizeofModel how much memory a model takes.
struct csmMoc;
struct csmModel;
// The library's vertex arrays are read directly through this type, so it has to stay two adjacent
// floats. With a stride of 8 bytes, the Y of vertex 3 sits at byte 3 * 8 + 4 = 28, and another
// member would shift every vertex after the first.
struct csmVector2 {
    float X, Y;
};
// The library itself calls a handler of this type, so a function given to csmSetLogFunction must
// be declared with CSM_CALL as well.
typedef void(CSM_CALL *csmLogFunction)(const char *message);

// X(name, return type, parameters, message when missing), in table order.
#define CUBISM_CORE_ENTRIES(X) \
    X(csmGetVersion, uint32_t, (), \
      u"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n") \
    X(csmGetLatestMocVersion, uint32_t, (), \
      u"Error : Live2D API _csmGetLatestMocVersion@0\t\t\tを取得できませんでした\n") \
    X(csmGetMocVersion, uint32_t, (const void *address, uint32_t size), \
      u"Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n") \
    X(csmGetLogFunction, csmLogFunction, (), \
      u"Error : Live2D API _csmGetLogFunction@0\t\t\t\tを取得できませんでした\n") \
    X(csmSetLogFunction, void, (csmLogFunction handler), \
      u"Error : Live2D API _csmSetLogFunction@4\t\t\t\tを取得できませんでした\n") \
    X(csmReviveMocInPlace, csmMoc *, (void *address, uint32_t size), \
      u"Error : Live2D API _csmReviveMocInPlace@8\t\t\t\tを取得できませんでした\n") \
    X(csmGetSizeofModel, uint32_t, (const csmMoc *moc), \
      u"Error : Live2D API _csmGetSizeofModel@4\t\t\t\tを取得できませんでした\n") \
    X(csmInitializeModelInPlace, csmModel *, (const csmMoc *moc, void *address, uint32_t size), \
      u"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n") \
    X(csmUpdateModel, void, (csmModel *model), \
      u"Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n") \
    X(csmReadCanvasInfo, void, (const csmModel *model, csmVector2 *size, csmVector2 *origin, float *pixelsPerUnit), \
      u"Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\n") \
    X(csmGetParameterCount, int32_t, (const csmModel *model), \
      u"Error : Live2D API _csmGetParameterCount@4\t\t\tを取得できませんでした\n") \
    X(csmGetParameterIds, const char **, (const csmModel *model), \
      u"Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした\n") \
    X(csmGetParameterMinimumValues, const float *, (const csmModel *model), \
      u"Error : Live2D API _csmGetParameterMinimumValues@4\tを取得できませんでした\n") \
    X(csmGetParameterMaximumValues, const float *, (const csmModel *model), \
      u"Error : Live2D API _csmGetParameterMaximumValues@4\tを取得できませんでした\n") \
    X(csmGetParameterDefaultValues, const float *, (const csmModel *model), \
      u"Error : Live2D API _csmGetParameterDefaultValues@4\tを取得できませんでした\n") \
    X(csmGetParameterValues, float *, (csmModel *model), \
      u"Error : Live2D API _csmGetParameterValues@4\t\t\tを取得できませんでした\n") \
    X(csmGetPartCount, int32_t, (const csmModel *model), \
      u"Error : Live2D API _csmGetPartCount@4\t\t\t\t\tを取得できませんでした\n") \
    X(csmGetPartIds, const char **, (const csmModel *model), \
      u"Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n") \
    X(csmGetPartOpacities, float *, (csmModel *model), \
      u"Error : Live2D API _csmGetPartOpacities@4\t\t\t\tを取得できませんでした\n") \
    X(csmGetPartParentPartIndices, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetPartParentPartIndices@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableCount, int32_t, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableCount@4\t\t\t\tを取得できませんでした\n") \
    X(csmGetDrawableIds, const char **, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableIds@4\t\t\t\tを取得できませんでした\n") \
    X(csmGetDrawableConstantFlags, const uint8_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableConstantFlags@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableDynamicFlags, const uint8_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableDynamicFlags@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableTextureIndices, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableTextureIndices@4\tを取得できませんでした\n") \
    X(csmGetDrawableDrawOrders, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableDrawOrders@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableRenderOrders, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableRenderOrders@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableOpacities, const float *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableOpacities@4\t\t\tを取得できませんでした\n") \
    X(csmGetDrawableMaskCounts, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableMaskCounts@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableMasks, const int32_t **, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableMasks@4\t\t\t\tを取得できませんでした\n") \
    X(csmGetDrawableVertexCounts, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableVertexCounts@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableVertexPositions, const csmVector2 **, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableVertexPositions@4\tを取得できませんでした\n") \
    X(csmGetDrawableVertexUvs, const csmVector2 **, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableVertexUvs@4\t\t\tを取得できませんでした\n") \
    X(csmGetDrawableIndexCounts, const int32_t *, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableIndexCounts@4\t\tを取得できませんでした\n") \
    X(csmGetDrawableIndices, const uint16_t **, (const csmModel *model), \
      u"Error : Live2D API _csmGetDrawableIndices@4\t\t\tを取得できませんでした\n") \
    X(csmResetDrawableDynamicFlags, void, (csmModel *model), \
      u"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n") \

// Written by hand because it sizes the arrays below. It must equal the number of X rows in the
// table.
enum { CUBISM_CORE_ENTRY_COUNT = 36 };

// The resolved entry points; every one null while the library is not loaded.
struct CUBISM_CORE_API {
// Turns a row into a function pointer member named after the entry. The csmGetPartCount row
// becomes a pointer to a CSM_CALL function that takes a const csmModel pointer and returns
// int32_t. The message is dropped here.
#define CUBISM_CORE_MEMBER(name, result, params, message) result(CSM_CALL *name) params;
    // Members come out in table order with nothing between them, so the n-th pointer belongs to
    // the n-th name and the n-th log line.
    CUBISM_CORE_ENTRIES(CUBISM_CORE_MEMBER)
#undef CUBISM_CORE_MEMBER
};
// 36 pointers take 144 bytes in a 32-bit build and 288 in a 64-bit one. A 37th row without a new
// count stops the build here. The check sees only the total size, so it does not notice a changed
// order or a wrong parameter type.
static_assert(sizeof(CUBISM_CORE_API) == CUBISM_CORE_ENTRY_COUNT * sizeof(void (*)()),
              "one pointer per entry point");

// The library's file name, looked for beside the program only.
extern const char16_t kCubismCoreLibraryName[]; // "Live2DCubismCore.dll"
// The entry point names and their missing-entry log lines, in table order.
extern const char *const kCubismCoreEntryNames[CUBISM_CORE_ENTRY_COUNT];
// Shares its index with the names: element 0 of both belongs to csmGetVersion. The two spellings
// differ, since a name is the plain export while its line shows a leading underscore and the bytes
// of 32-bit arguments. The four pointers of csmReadCanvasInfo give @16.
extern const char16_t *const kCubismCoreMissingEntryLines[CUBISM_CORE_ENTRY_COUNT];
