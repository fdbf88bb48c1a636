/*
 * Creates, copies, compares and frees media type records, each of which may own a format block and
 * a reference to an object in pUnk. Copying duplicates the block but shares the object through
 * AddRef, and clearing undoes both. Records from CloneTypeRecord live in COM task memory and end
 * in DestroyTypeRecord.
 */
#include "MdMediaType.h"

#include <cstring>

#include "MdFilterGraphWinApi.h"
#include "MdFilterInterfaces.h"

namespace {

// The cbFormat bytes of two blocks of that size are equal (a block that is missing equals only
// another missing one).
bool FormatBytesEqual(const MD_AM_MEDIA_TYPE *a, const MD_AM_MEDIA_TYPE *b) {
    if (a->cbFormat != b->cbFormat) return false;
    if (a->cbFormat == 0) return true;
    if (!a->pbFormat || !b->pbFormat) return a->pbFormat == b->pbFormat;
    return std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

} // namespace

// Overwrites without freeing, so the record must not own a format block or reference yet.
void InitTypeRecord(MD_AM_MEDIA_TYPE *type) {
    std::memset(type, 0, sizeof *type);
    type->lSampleSize = 1;
    type->bFixedSizeSamples = 1;
}

// The plain assignment first copies the source's pointers, so a failure must wipe them: otherwise
// clearing the destination would free the source's block and release a reference never taken. A
// size without a block gives MD_E_INVALIDARG.
MD_HRESULT CopyTypeRecord(MD_AM_MEDIA_TYPE *destination, const MD_AM_MEDIA_TYPE *source) {
    *destination = *source;
    if (source->cbFormat != 0) {
        void *block = source->pbFormat ? g_FilterGraphWinApi.CoTaskMemAlloc(source->cbFormat) : nullptr;
        if (!block) {
            destination->cbFormat = 0;
            destination->pbFormat = nullptr;
            destination->pUnk = nullptr;
            return source->pbFormat ? MD_E_OUTOFMEMORY : MD_E_INVALIDARG;
        }
        std::memcpy(block, source->pbFormat, source->cbFormat);
        destination->pbFormat = static_cast<uint8_t *>(block);
    }
    if (destination->pUnk) destination->pUnk->AddRef();
    return MD_S_OK;
}

// Null covers both lack of memory and a source that CopyTypeRecord refuses, so callers cannot tell
// them apart.
MD_AM_MEDIA_TYPE *CloneTypeRecord(const MD_AM_MEDIA_TYPE *source) {
    MD_AM_MEDIA_TYPE *record = static_cast<MD_AM_MEDIA_TYPE *>(g_FilterGraphWinApi.CoTaskMemAlloc(sizeof *record));
    if (!record) return nullptr;
    if (MdFailed(CopyTypeRecord(record, source))) {
        g_FilterGraphWinApi.CoTaskMemFree(record);
        return nullptr;
    }
    return record;
}

void ClearTypeFormat(MD_AM_MEDIA_TYPE *type) {
    if (type->cbFormat != 0) {
        g_FilterGraphWinApi.CoTaskMemFree(type->pbFormat);
        type->cbFormat = 0;
        type->pbFormat = nullptr;
    }
    if (type->pUnk) {
        type->pUnk->Release();
        type->pUnk = nullptr;
    }
}

void DestroyTypeRecord(MD_AM_MEDIA_TYPE *type) {
    if (!type) return;
    ClearTypeFormat(type);
    g_FilterGraphWinApi.CoTaskMemFree(type);
}

// Sample size and the fixed-size and similar fields are not compared, so types differing only
// there are equal.
bool TypesEqual(const MD_AM_MEDIA_TYPE *a, const MD_AM_MEDIA_TYPE *b) {
    return a->majortype == b->majortype && a->subtype == b->subtype && a->formattype == b->formattype &&
           FormatBytesEqual(a, b);
}

bool TypeIsPartial(const MD_AM_MEDIA_TYPE *type) {
    return type->majortype == MD_GUID_NULL || type->formattype == MD_GUID_NULL;
}

// A null GUID in the partial type matches anything. With a null format type the format bytes are
// ignored as well; otherwise both must agree exactly.
bool TypeMatchesPartial(const MD_AM_MEDIA_TYPE *candidate, const MD_AM_MEDIA_TYPE *partial) {
    if (partial->majortype != MD_GUID_NULL && candidate->majortype != partial->majortype) return false;
    if (partial->subtype != MD_GUID_NULL && candidate->subtype != partial->subtype) return false;
    if (partial->formattype == MD_GUID_NULL) return true;
    return candidate->formattype == partial->formattype && FormatBytesEqual(candidate, partial);
}
