// The media-type record's operations. Every format block, and every record handed to a caller, is
// task memory (CoTaskMemAlloc), so that the platform and other filters can free what they receive.
// The record owns its format block (cbFormat bytes at pbFormat) and holds a reference on pUnk.
#pragma once

#include "MdFilterTypes.h"

// Zeroes the record, then sets fixed-size samples with a sample size of 1: the empty type.
void InitTypeRecord(MD_AM_MEDIA_TYPE *type);
// Copies the record into `destination` with a new copy of the format block and a reference on pUnk.
// The destination's previous format block is not freed. A failed copy leaves the destination with
// the source's GUIDs and sizes, no format block (cbFormat 0) and no pUnk: E_OUTOFMEMORY when the
// block cannot be allocated, E_INVALIDARG when the source claims a block it has not got (cbFormat
// set, pbFormat null).
MD_HRESULT CopyTypeRecord(MD_AM_MEDIA_TYPE *destination, const MD_AM_MEDIA_TYPE *source);
// A new record (task memory) holding a copy of the source, or null.
MD_AM_MEDIA_TYPE *CloneTypeRecord(const MD_AM_MEDIA_TYPE *source);
// Frees the format block and releases pUnk; the GUIDs and other fields stay.
void ClearTypeFormat(MD_AM_MEDIA_TYPE *type);
// ClearTypeFormat, then frees the record itself (from CloneTypeRecord, an enumerator or a sample).
void DestroyTypeRecord(MD_AM_MEDIA_TYPE *type);
// Major type, subtype, format type and the format bytes are equal.
bool TypesEqual(const MD_AM_MEDIA_TYPE *a, const MD_AM_MEDIA_TYPE *b);
// The major type or (with a major type) the format type is GUID_NULL.
bool TypeIsPartial(const MD_AM_MEDIA_TYPE *type);
// The candidate fits the partial type, whose GUID_NULL fields match anything; a partial type without
// a format type matches any format block.
bool TypeMatchesPartial(const MD_AM_MEDIA_TYPE *candidate, const MD_AM_MEDIA_TYPE *partial);

// A media-type record held by value, empty from the start and cleared at its end.
class OwnedMediaType {
public:
    OwnedMediaType() { InitTypeRecord(&type); }
    ~OwnedMediaType() { ClearTypeFormat(&type); }
    OwnedMediaType(const OwnedMediaType &) = delete;
    OwnedMediaType &operator=(const OwnedMediaType &) = delete;

    MD_AM_MEDIA_TYPE type;
};
