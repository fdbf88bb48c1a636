// The IME's blocks as the drawing reads them: the composition's clause boundaries and attributes,
// and the candidate list in the IMM32 layout. Every count, offset and boundary comes from the IME
// and is checked against the block that holds it; what does not fit is left out.
#include <cstring>

#include "MdInputString.h"

namespace {

constexpr size_t kCandidateHeaderBytes = 24; // size, style, count, selection, page start, page size

uint32_t ReadU32(const unsigned char *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

int ReadImeClauses(const IME_VIEW &view, IME_CLAUSE *out) {
    const int length = view.composition ? view.compositionLength : 0;
    if (length <= 0 || !out) return 0;
    auto converting = [&view](int start) {
        if (!view.attributes || start >= view.attributeCount) return 0;
        const int a = view.attributes[start];
        return a == IME_ATTR_TARGET_CONVERTED || a == IME_ATTR_TARGET_NOTCONVERTED ? 1 : 0;
    };
    int count = 0, start = 0;
    const bool boundaries = view.clauses && view.clauseCount >= 2 && view.clauses[0] == 0;
    for (int k = 1; boundaries && k < view.clauseCount && start < length; ++k) {
        const uint32_t end = view.clauses[k];
        if (end <= static_cast<uint32_t>(start) || end > static_cast<uint32_t>(length)) break;
        out[count++] = {start, static_cast<int>(end), converting(start)};
        start = static_cast<int>(end);
    }
    if (start < length) out[count++] = {start, length, converting(start)};
    return count;
}

int ReadCandidateList(const void *block, size_t bytes, CANDIDATE_LIST_VIEW *out) {
    if (!block || !out || bytes < kCandidateHeaderBytes) return -1;
    const unsigned char *b = static_cast<const unsigned char *>(block);
    const uint32_t ownSize = ReadU32(b);
    if (ownSize < bytes) bytes = ownSize;
    if (bytes < kCandidateHeaderBytes) return -1;
    // Offsets that the block holds, then those of them whose string starts inside it, past the
    // offset table, on a character boundary.
    uint64_t count = ReadU32(b + 8);
    const uint64_t room = (bytes - kCandidateHeaderBytes) / 4;
    if (count > room) count = room;
    const uint64_t stringsFrom = kCandidateHeaderBytes + count * 4;
    uint32_t good = 0;
    while (good < count) {
        const uint32_t offset = ReadU32(b + kCandidateHeaderBytes + size_t(good) * 4);
        if (offset < stringsFrom || offset + 2ull > bytes || (offset & 1)) break;
        ++good;
    }
    const uint32_t selection = ReadU32(b + 12);
    if (good == 0 || selection >= good) return -1;
    *out = {b, bytes, good, selection};
    return 0;
}

int CopyCandidateText(const CANDIDATE_LIST_VIEW &list, uint32_t index, char16_t *out, int maxUnits) {
    if (index >= list.count || !out || maxUnits <= 0) return 0;
    const size_t offset = ReadU32(list.block + kCandidateHeaderBytes + size_t(index) * 4);
    const size_t units = (list.bytes - offset) / 2;
    int n = 0;
    for (size_t i = 0; i < units && n < maxUnits; ++i) {
        char16_t c;
        std::memcpy(&c, list.block + offset + i * 2, sizeof c);
        if (c == 0) break;
        out[n++] = c;
    }
    return n;
}
