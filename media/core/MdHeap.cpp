// The library heap (TLSF over blocks of pages).
#include "MdHeap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MdCoreText.h"
#include "MdLog.h"
#include "MdPlatform.h"

// Hands out and takes back memory from blocks of pages, each cut into adjoining pieces with a tag
// header and guard bands around the user bytes. Free pieces are filed by size class in lists
// marked by two levels of bitmaps, so an allocation finds a fitting piece without walking a list;
// Carve splits it, and Release merges it with free neighbours. When nothing fits, Grow attaches a
// block through the heap's page functions, and an emptied grown block goes back the same way. A
// distance word before each user pointer leads to its tag. Functions ending in NoLock need
// heap->lock held by the caller.
static_assert(sizeof(MEMORY_TAG) <= MEMTAG_HEADER_SIZE, "MEMORY_TAG header too large");
static_assert(sizeof(HEAP_MEM_INFO) <= HEAP_MEM_INFO_SIZE, "HEAP_MEM_INFO too large");
static_assert(sizeof(LIB_HEAP_PAGE) == 32, "page record is 32 bytes");
// The smallest piece is a header and two guard bands with no user bytes. Carve uses this size as
// the least remainder worth splitting off, and HeapErrorCheck uses it to bound the number of tags.
static_assert(MEMTAG_HEADER_SIZE + 2 * MEMTAG_GUARD_SIZE == MEMTAG_MIN_SIZE, "piece layout");

// The allocation and release paths are a handful of small steps; they are compiled as one body.
#if defined(__GNUC__)
#define HEAP_HOT inline __attribute__((always_inline))
#else
#define HEAP_HOT inline
#endif

namespace {

const size_t kMinGrowth = 1048576;      // 1 MB
const size_t kMinGivenArea = 224;       // block record and the smallest tag
const size_t kMaxTlsfSize = 0x7FFFFFFF; // first-level index 30 at most for a piece
const unsigned char kGuardByte = 0xAA;
const char kMagic[4] = {'D', 'M', 'E', 'M'};

// Alignments are multiples of 16 and nearly always powers of two, which need no division.
inline size_t RoundDown(size_t v, size_t a) { return (a & (a - 1)) == 0 ? v & ~(a - 1) : v / a * a; }
// RoundUp(100, 16) is 115 & ~15 = 112. The sum wraps for v close to SIZE_MAX, so sizes from
// callers are compared with kMaxTlsfSize before they are rounded.
inline size_t RoundUp(size_t v, size_t a) { return RoundDown(v + a - 1, a); }
inline uintptr_t Addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
inline unsigned char *Bytes(void *p) { return static_cast<unsigned char *>(p); }

// The builtins here and in LowestBit are undefined for 0, so callers pass sizes of at least 32 and
// bitmaps already known to have a bit set.
inline int HighestBit(size_t v) {
#if SIZE_MAX > 0xFFFFFFFFu
    return 63 - __builtin_clzll(static_cast<unsigned long long>(v));
#else
    return 31 - __builtin_clz(static_cast<unsigned>(v));
#endif
}
inline int LowestBit(uint32_t v) { return __builtin_ctz(v); }

// Size class of a size (at least 32).
inline void Mapping(size_t s, int *fli, int *sli) {
    // Each power of two is divided into 32 equal classes. For s = 1000, f is 9 and the rest, 488,
    // shifted right by 4 gives 30, so class (9, 30) holds the sizes 992 to 1007. Below 32 the
    // shift f - 5 would be negative.
    const int f = HighestBit(s);
    *fli = f;
    *sli = static_cast<int>((s ^ (static_cast<size_t>(1) << f)) >> (f - 5));
}

// One class up, carrying into the next first level.
inline void ClassUp(int *fli, int *sli) {
    // Class (9, 31) becomes (10, 0). A list's sizes start at its class's lower bound, so one class
    // up from a size is the first class where every piece is at least that large.
    if (++*sli >= 32) {
        *sli = 0;
        ++*fli;
    }
}

inline MEMORY_TAG *TagAt(void *p) { return static_cast<MEMORY_TAG *>(p); }
inline MEMORY_TAG *FirstTagOf(HEAP_MEM_INFO *block) {
    return reinterpret_cast<MEMORY_TAG *>(Bytes(block) + HEAP_MEM_INFO_SIZE);
}
inline unsigned char *FrontGuard(MEMORY_TAG *t) { return Bytes(t) + MEMTAG_HEADER_SIZE; }
// The end guard is found from the piece's size, not from its user size, so t->size must be final
// before this guard is written or checked.
inline unsigned char *EndGuard(MEMORY_TAG *t) { return Bytes(t) + t->size - MEMTAG_GUARD_SIZE; }
inline bool InUse(const MEMORY_TAG *t) { return (t->flags & MEMTAG_USE) != 0; }
// A piece kept in a memory manager's cache is occupied for the heap but freed for its callers.
inline bool Cached(const MEMORY_TAG *t) { return __atomic_load_n(&t->fli, __ATOMIC_RELAXED) == MEMTAG_FLI_CACHED; }
// The USE flag alone does not tell a piece its caller still owns from one parked in a cache, so
// the double-free and use-after-free checks go through this test.
inline bool Live(const MEMORY_TAG *t) { return InUse(t) && !Cached(t); }
inline bool HasMagic(const MEMORY_TAG *t) { return std::memcmp(t->magic, kMagic, 4) == 0; }
inline unsigned TagId(const MEMORY_TAG *t) { return (static_cast<unsigned>(t->idHigh) << 16) | t->idLow; }
inline int TagLine(const MEMORY_TAG *t) {
    return static_cast<int>((static_cast<unsigned>(t->flags & MEMTAG_LINE_HIGH_MASK) << 16) | t->lineLow);
}

// A guard band as two 8-byte words: written and compared a word at a time.
const uint64_t kGuardWord = 0x0101010101010101ull * kGuardByte;
static_assert(MEMTAG_GUARD_SIZE == 16, "a guard band is two words");

inline void WriteGuard(unsigned char *p) {
    std::memcpy(p, &kGuardWord, 8);
    std::memcpy(p + 8, &kGuardWord, 8);
}
inline bool GuardIntact(const unsigned char *p) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    // The two differences are ORed so that both words are tested with a single branch; a single
    // changed bit in either word makes the result nonzero.
    return ((a ^ kGuardWord) | (b ^ kGuardWord)) == 0;
}

void WriteGuards(MEMORY_TAG *t) {
    WriteGuard(FrontGuard(t));
    WriteGuard(EndGuard(t));
}

HEAP_HOT bool GuardsIntact(MEMORY_TAG *t) { return GuardIntact(FrontGuard(t)) && GuardIntact(EndGuard(t)); }

// The heap keeps the tag name of the last file name pointer it saw; the same pointer is the same
// unchanging text.
HEAP_HOT void SetTagName(LIB_HEAP *heap, MEMORY_TAG *t, const char *fileName) {
    if (fileName != heap->lastFileName) {
        MakeMemoryTagName(fileName, heap->lastTagName);
        heap->lastFileName = fileName;
    }
    std::memcpy(t->name, heap->lastTagName, sizeof t->name);
}

// The counter runs over all 32 bits (a memory manager's cache draws from it without the heap's
// lock); its low 24 bits are the ID, which so restarts at 0 after 16,777,215.
HEAP_HOT unsigned NextId(LIB_HEAP *heap) { return __atomic_fetch_add(&heap->nextId, 1u, __ATOMIC_RELAXED) & 0xFFFFFF; }

HEAP_HOT void SetTagId(MEMORY_TAG *t, unsigned id) {
    t->idHigh = static_cast<uint8_t>(id >> 16);
    t->idLow = static_cast<uint16_t>(id & 0xFFFF);
}

HEAP_HOT uint16_t HeapClock(LIB_HEAP *heap) { return __atomic_load_n(&heap->clock, __ATOMIC_RELAXED); }

// Marks a tag as its caller's (the tag already carries the magic: it is a free tag being handed
// out, or a used one being stamped again).
HEAP_HOT void Stamp(LIB_HEAP *heap, MEMORY_TAG *t, const char *fileName, int lineNo) {
    SetTagName(heap, t, fileName);
    // Negative lines are recorded as 0, and larger ones keep their low 18 bits.
    const unsigned line = lineNo < 0 ? 0u : static_cast<unsigned>(lineNo) & 0x3FFFF;
    t->lineLow = static_cast<uint16_t>(line & 0xFFFF);
    // The NODUMP mark is cleared along with the old line bits, so a piece handed out again shows
    // up in dumps whatever its previous owner had set.
    t->flags = static_cast<uint8_t>((t->flags & ~(MEMTAG_LINE_HIGH_MASK | MEMTAG_NODUMP)) | (line >> 16));
    SetTagId(t, NextId(heap));
    t->time = HeapClock(heap);
}

// Formats the dump line of a tag (with its trailing line feed).
void FormatTagLine(MEMORY_TAG *t, char *out, size_t outBytes) {
    const int n = CoreFormatNarrowVa(
        out, outBytes, CHAR_CODE_FORMAT_UTF8,
        "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08llx",
        static_cast<int>(t->size), static_cast<double>(t->size) / 1024.0, static_cast<int>(t->userSize),
        static_cast<double>(t->userSize) / 1024.0, static_cast<int>(t->time), t->name, TagLine(t),
        static_cast<int>(TagId(t)), static_cast<unsigned long long>(Addr(t->userAddress)));
    size_t pos = static_cast<size_t>(n);
    const char *data = "  data:[";
    for (const char *p = data; *p && pos + 1 < outBytes; ++p) out[pos++] = *p;
    // At most 16 user bytes are shown, fewer when the piece is smaller, so the dump does not read
    // past the caller's bytes.
    const size_t shown = t->userSize < 16 ? t->userSize : 16;
    const unsigned char *u = static_cast<const unsigned char *>(t->userAddress);
    static const char kHex[] = "0123456789abcdef";
    // Each byte takes three characters, and the bound keeps one more in reserve for the
    // terminator.
    for (size_t i = 0; i < shown && pos + 4 < outBytes; ++i) {
        out[pos++] = kHex[u[i] >> 4];
        out[pos++] = kHex[u[i] & 15];
        out[pos++] = ' ';
    }
    if (shown > 0 && out[pos - 1] == ' ') --pos; // the last blank becomes "]"
    if (pos + 2 < outBytes) {
        out[pos++] = ']';
        out[pos++] = '\n';
    }
    out[pos] = 0;
}

// Logs the message (and the allocation's dump line) and stops the program.
[[noreturn]] void HeapFatal(MEMORY_TAG *lineOf, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The buffer is offered one byte short so that the line feed appended below still has room.
    CoreFormatNarrowV(text, sizeof text - 1, CHAR_CODE_FORMAT_UTF8, format, args);
    va_end(args);
    std::strcat(text, "\n");
    WriteLogUtf8(text);
    std::fputs(text, stderr);
    if (lineOf) {
        char line[512];
        FormatTagLine(lineOf, line, sizeof line);
        WriteLogUtf8(line);
        std::fputs(line, stderr);
    }
    // abort need not flush open streams, so the text is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// ---- Lists -----------------------------------------------------------------------------------

// A doubly linked list of tags through one pair of link fields, with its first and last tag.
template <MEMORY_TAG *MEMORY_TAG::*Prev, MEMORY_TAG *MEMORY_TAG::*Next> struct TagList {
    // Links t directly after `after` (NULL: first).
    static void LinkAfter(MEMORY_TAG *&first, MEMORY_TAG *&last, MEMORY_TAG *after, MEMORY_TAG *t) {
        // Both links of t are set before its neighbours are changed, because after->*Next is still
        // needed to find the tag that will follow t.
        t->*Prev = after;
        t->*Next = after ? after->*Next : first;
        if (t->*Next)
            (t->*Next)->*Prev = t;
        else
            last = t;
        if (after)
            after->*Next = t;
        else
            first = t;
    }
    static void Unlink(MEMORY_TAG *&first, MEMORY_TAG *&last, MEMORY_TAG *t) {
        if (t->*Prev)
            (t->*Prev)->*Next = t->*Next;
        else
            first = t->*Next;
        if (t->*Next)
            (t->*Next)->*Prev = t->*Prev;
        else
            last = t->*Prev;
    }
};
typedef TagList<&MEMORY_TAG::prev, &MEMORY_TAG::next> AddressList;      // all tags, address order
// The used list and the free lists can share one pair of links because a tag is in just one of
// them at a time. Moving a tag therefore means unlinking it from the one list before linking it
// into the other.
typedef TagList<&MEMORY_TAG::listPrev, &MEMORY_TAG::listNext> UseList; // used list or a free list

// The list links of a tag taken out of a list are left as they are: every caller links the tag
// into another list at once, or it stops being a tag.
HEAP_HOT void InsertFree(LIB_HEAP *heap, MEMORY_TAG *t) {
    int f, s;
    Mapping(t->size, &f, &s);
    // The class is stored in the tag so that RemoveFree can find the list again without
    // recomputing it from the size.
    t->fli = static_cast<uint8_t>(f);
    t->sli = static_cast<uint8_t>(s);
    UseList::LinkAfter(heap->freeFirst[f][s], heap->freeLast[f][s], nullptr, t); // a stack: first
    // Both bitmap levels must agree with the lists: a bit is set exactly while its list, or its
    // row of lists, has a tag. FindFree relies on this and does not test the list it picks for
    // being empty.
    heap->slBitmap[f] |= 1u << s;
    heap->flBitmap |= 1u << f;
}

HEAP_HOT void RemoveFree(LIB_HEAP *heap, MEMORY_TAG *t) {
    // The class is read from the tag, so fli and sli must still hold what InsertFree stored when
    // this runs.
    const int f = t->fli, s = t->sli;
    UseList::Unlink(heap->freeFirst[f][s], heap->freeLast[f][s], t);
    if (!heap->freeFirst[f][s]) {
        heap->slBitmap[f] &= ~(1u << s);
        // The first-level bit may go only when the whole row is empty; other size classes of the
        // same power of two can still have tags.
        if (!heap->slBitmap[f]) heap->flBitmap &= ~(1u << f);
    }
}

HEAP_HOT void InsertUsedAfter(LIB_HEAP *heap, MEMORY_TAG *after, MEMORY_TAG *t) {
    UseList::LinkAfter(heap->firstUseTag, heap->lastUseTag, after, t);
}

HEAP_HOT void RemoveUsed(LIB_HEAP *heap, MEMORY_TAG *t) { UseList::Unlink(heap->firstUseTag, heap->lastUseTag, t); }

HEAP_HOT void LinkTagAfter(LIB_HEAP *heap, MEMORY_TAG *after, MEMORY_TAG *t) {
    AddressList::LinkAfter(heap->firstTag, heap->lastTag, after, t);
}

HEAP_HOT void UnlinkTag(LIB_HEAP *heap, MEMORY_TAG *t) { AddressList::Unlink(heap->firstTag, heap->lastTag, t); }

// Makes a fresh free tag over [t, t + size) (its list links are set when it is listed).
HEAP_HOT void InitFreeTag(LIB_HEAP *heap, MEMORY_TAG *t, size_t size, HEAP_MEM_INFO *block, uint8_t flags) {
    std::memcpy(t->magic, kMagic, 4);
    std::memcpy(t->name, "Free", 5);
    t->flags = flags;
    t->lineLow = 0;
    SetTagId(t, NextId(heap));
    t->time = HeapClock(heap);
    t->size = size;
    t->allocAddress = t;
    t->userAddress = nullptr;
    t->userSize = 0;
    t->heap = heap;
    t->block = block;
}

// The first address at or after `tag + header + guard + distance word` that is a multiple of `a`.
inline uintptr_t UserAddressIn(MEMORY_TAG *t, size_t a) {
    // The 4 bytes are for the distance word that GetMemoryTag reads just below the user address.
    // Reserving them before rounding keeps that word clear of the front guard at any alignment.
    return RoundUp(Addr(t) + MEMTAG_HEADER_SIZE + MEMTAG_GUARD_SIZE + 4, a);
}

// Carves the free tag `t` into a used piece with its user bytes at `user` (already checked to
// fit), splitting off the remainder when it is large enough.
//
// Guard bands are written only where none lies yet. A free tag's front guard is its own (written
// when the tag was made, or checked when a used tag was freed), and its end guard is the one at the
// end of its last piece: the used piece keeps both unless a remainder is split off, which needs the
// piece's new end guard and the remainder's front guard (its end guard is the old end's).
HEAP_HOT void Carve(LIB_HEAP *heap, MEMORY_TAG *t, uintptr_t user, size_t size, const char *fileName, int lineNo) {
    RemoveFree(heap, t);
    // The full size is kept because t->size shrinks if a remainder is split off, while the free
    // totals must drop by the whole piece.
    const size_t whole = t->size;
    heap->freeTagNum -= 1;
    heap->totalFreeSize -= whole;

    t->flags |= MEMTAG_USE;
    Stamp(heap, t, fileName, lineNo);
    t->userSize = size;
    t->userAddress = reinterpret_cast<void *>(user); // allocAddress is the tag already
    // This is what leads from a user pointer back to its tag. An alignment of at most 16 MB keeps
    // the distance well within 32 bits.
    const uint32_t distance = static_cast<uint32_t>(user - Addr(t));
    std::memcpy(reinterpret_cast<void *>(user - 4), &distance, 4);

    // Used list: after the nearest used tag before it in its block (free tags are merged, so this
    // is at most two steps back), or first.
    MEMORY_TAG *before = nullptr;
    for (MEMORY_TAG *p = (t->flags & MEMTAG_PRECEDES) ? t->prev : nullptr; p;
         p = (p->flags & MEMTAG_PRECEDES) ? p->prev : nullptr) {
        if (InUse(p)) {
            before = p;
            break;
        }
    }
    InsertUsedAfter(heap, before, t);
    heap->useTagNum += 1;
    t->block->useTagCount += 1;

    // With user at 256 and size 100, the user bytes end at 356, the guard needs 16 more, and the
    // sum 372 rounds up to 384. The end guard then lies at 368 to 383, and the bytes 356 to 367
    // are padding that no guard covers.
    const uintptr_t restStart = RoundUp(user + size + MEMTAG_GUARD_SIZE, 16);
    const uintptr_t end = Addr(t) + whole;
    // The first comparison keeps the unsigned subtraction from wrapping. A remainder too small for
    // a header and two guards stays in the used piece, whose size then remains the whole.
    if (end >= restStart && end - restStart >= MEMTAG_MIN_SIZE) {
        MEMORY_TAG *rest = TagAt(reinterpret_cast<void *>(restStart));
        const size_t restSize = end - restStart;
        // The remainder inherits t's FOLLOWS flag, so it has to be read here, before the next
        // statement sets that flag on t for the remainder itself.
        InitFreeTag(heap, rest, restSize, t->block,
                    static_cast<uint8_t>(MEMTAG_PRECEDES | (t->flags & MEMTAG_FOLLOWS)));
        t->flags |= MEMTAG_FOLLOWS;
        // The new size must be in place before EndGuard(t) is called below, or the guard would be
        // written at the end of the old piece.
        t->size = restStart - Addr(t);
        LinkTagAfter(heap, t, rest);
        WriteGuard(FrontGuard(rest));
        WriteGuard(EndGuard(t));
        // No merge is needed here: the piece after a free one is always in use, so the remainder
        // cannot touch another free tag.
        InsertFree(heap, rest);
        heap->freeTagNum += 1;
        heap->totalFreeSize += restSize;
    }
    // Counted only now, when the split has settled how much of the piece is really used.
    heap->totalUseSize += t->size;
}

void SubBlock(LIB_HEAP *heap, HEAP_MEM_INFO *block);

// Releases a used tag (its guards checked by the caller): merges free neighbours (backward only
// when allowed) and puts the result in its free list; gives an emptied grown block back when
// allowed. Returns the resulting free tag. The result's guard bands are in place already: its front
// guard is that of its first piece, its end guard that of its last.
HEAP_HOT MEMORY_TAG *Release(LIB_HEAP *heap, MEMORY_TAG *t, bool mergeBackward, bool returnBlock) {
    HEAP_MEM_INFO *block = t->block;
    // The totals are moved from used to free for this one piece first. The merges below then
    // change only the number of free tags, since joining two free pieces leaves the free size as
    // it was.
    heap->useTagNum -= 1;
    block->useTagCount -= 1;
    heap->freeTagNum += 1;
    heap->totalUseSize -= t->size;
    heap->totalFreeSize += t->size;
    t->flags &= static_cast<uint8_t>(~MEMTAG_USE);
    RemoveUsed(heap, t);

    // PRECEDES says that t->prev adjoins this tag in the same block. Without that test, the last
    // tag of another block could be merged just because it is next to this one in the list.
    if (mergeBackward && (t->flags & MEMTAG_PRECEDES) && !InUse(t->prev)) {
        MEMORY_TAG *p = t->prev;
        RemoveFree(heap, p);
        // The lower tag survives, since a piece's header lies at its start. The absorbed header is
        // not wiped: until something overwrites it, a second free of the old pointer still finds
        // the magic with USE clear and is reported as a double free.
        p->size += t->size;
        p->flags = static_cast<uint8_t>((p->flags & ~MEMTAG_FOLLOWS) | (t->flags & MEMTAG_FOLLOWS));
        UnlinkTag(heap, t);
        heap->freeTagNum -= 1;
        t = p;
    }
    // This looks at the surviving tag: after a backward merge, p has taken over t's FOLLOWS flag
    // and its next link. A piece freed between two free ones thus ends up joined with both.
    if ((t->flags & MEMTAG_FOLLOWS) && !InUse(t->next)) {
        MEMORY_TAG *n = t->next;
        RemoveFree(heap, n);
        t->size += n->size;
        t->flags = static_cast<uint8_t>((t->flags & ~MEMTAG_FOLLOWS) | (n->flags & MEMTAG_FOLLOWS));
        UnlinkTag(heap, n);
        heap->freeTagNum -= 1;
    }
    std::memcpy(t->name, "Free", 5);
    t->lineLow = 0;
    t->flags &= static_cast<uint8_t>(~(MEMTAG_LINE_HIGH_MASK | MEMTAG_NODUMP));
    t->userAddress = nullptr;
    t->userSize = 0;
    // Filed only after both merges, because the class depends on the final size.
    InsertFree(heap, t);

    // The tag must be in its free list by now, since SubBlock takes it out again. A null result
    // means that the tag and its block are gone, so callers that go on using the tag pass
    // returnBlock as false.
    if (returnBlock && block->useTagCount == 0 && (block->flags & HEAP_MEM_GROWN)) {
        SubBlock(heap, block);
        return nullptr;
    }
    return t;
}

// Finds a free tag of class (f, s) or above.
HEAP_HOT MEMORY_TAG *FindFree(LIB_HEAP *heap, int f, int s) {
    if (f > 31) return nullptr;
    // Masks off the classes below s, so the lowest bit left is the smallest class that will do.
    uint32_t sl = heap->slBitmap[f] & (~0u << s);
    if (!sl) {
        // Without this, f + 1 would be 32, and shifting a 32-bit value by 32 is undefined.
        if (f >= 31) return nullptr;
        const uint32_t fl = heap->flBitmap & (~0u << (f + 1));
        if (!fl) return nullptr;
        f = LowestBit(fl);
        sl = heap->slBitmap[f];
    }
    // Any tag in this list is large enough for the request, so the first one is taken. Being the
    // one last inserted, it is also the most recently freed of its class.
    return heap->freeFirst[f][LowestBit(sl)];
}

bool ClassAtLeast(size_t e, int f, int s) {
    int ef, es;
    Mapping(e, &ef, &es);
    return ef > f || (ef == f && es >= s);
}

// Adds a block large enough for a search of size `search` (class one up: f, s).
bool Grow(LIB_HEAP *heap, size_t search, int f, int s) {
    if (!heap->growthFlag) return false;
    // The new block's free piece must land in class (f, s) or above, or the search after growing
    // would miss it. For a search of 1,000,000 the class up starts at 1,015,808, so one step of 1
    // MB is added and e becomes 2,048,576.
    size_t e = search;
    while (!ClassAtLeast(e, f, s)) {
        const size_t step = e / 100 > kMinGrowth ? e / 100 : kMinGrowth;
        // This also ends the loop for a class of (31, 0), which no permitted size can reach.
        if (e > kMaxTlsfSize) return false;
        e += step;
    }
    // The extra room on top of e is halved after each failure: a growthSize of 16 MB tries 16, 8,
    // 4, 2 and 1 MB. It also covers the block record and alignment losses. AttachHeapBlock takes
    // heap->lock again although the caller holds it, so the lock has to be one that its owner can
    // re-enter.
    for (size_t g = heap->growthSize; g >= kMinGrowth; g /= 2) {
        if (AttachHeapBlock(heap, nullptr, e + g) == 0) return true;
    }
    return false;
}

void SubBlock(LIB_HEAP *heap, HEAP_MEM_INFO *block) {
    // Only this condition stops the program; the mismatches below are logged and the block is
    // still detached.
    if (block->useTagCount != 0)
        HeapFatal(nullptr,
                  "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
                  "HeapMemInfo->UseMemTagCount:%d",
                  block->useTagCount);
    MEMORY_TAG *t = FirstTagOf(block);
    if (InUse(t)) {
        WriteLogUtf8("SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした\n");
        LogAllocationInfo(t->userAddress);
    }
    if (t->block != block) {
        char text[512];
        CoreFormatNarrowVa(text, sizeof text, CHAR_CODE_FORMAT_UTF8,
                           "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致"
                           "しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx\n",
                           static_cast<unsigned long long>(Addr(t->block)), static_cast<unsigned long long>(Addr(block)));
        WriteLogUtf8(text);
    }
    if (t->flags & MEMTAG_FOLLOWS)
        WriteLogUtf8("SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります\n");
    // Undoes the bookkeeping of AttachHeapBlock. An empty block is a single free tag, so taking
    // that tag off the lists removes the whole area from the heap.
    UnlinkTag(heap, t);
    RemoveFree(heap, t);
    heap->freeTagNum -= 1;
    heap->totalFreeSize -= t->size;
    if (block->prev)
        block->prev->next = block->next;
    else
        heap->firstBlock = block->next;
    if (block->next) block->next->prev = block->prev;
    if (block->flags & HEAP_MEM_GROWN) {
        // The page record lies in the very pages being released, so a copy on the stack is passed
        // to pageFree.
        LIB_HEAP_PAGE page = block->page;
        heap->pageFree(heap->userValue, &page);
    }
}

HEAP_HOT MEMORY_TAG *CheckedTag(void *userPointer, const char *who) {
    // The tag is located from the 4 bytes before the pointer, so the magic check comes ahead of
    // any use of the tag's other fields, such as t->heap.
    MEMORY_TAG *t = GetMemoryTag(userPointer);
    if (!HasMagic(t))
        HeapFatal(nullptr,
                  "%s Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                  who);
    return t;
}

} // namespace

// ---- Page functions --------------------------------------------------------------------------

// Blocks that a heap has just given back are kept for a short while (at most two, 96 MB in all,
// 3 seconds) and handed out again for a request of about their size: a heap whose last allocation
// of a block comes and goes would otherwise have fresh pages mapped and faulted in each time.
namespace {

struct PageCacheEntry {
    void *address;
    size_t size;
    uint32_t freedAt;
};
const int kPageCacheEntries = 2;
const size_t kPageCacheMaxBytes = 96u << 20;
const uint32_t kPageCacheKeepMs = 3000;
PageCacheEntry g_pageCache[kPageCacheEntries];

LIB_CRITICAL_SECTION *PageCacheLock() {
    static LIB_CRITICAL_SECTION cs;
    // The lock is set up on first use, and C++ runs the initialiser of a local static once even if
    // several threads arrive together. No start-up order between source files is involved.
    static bool ready = (InitLibCriticalSection(&cs), true);
    (void)ready;
    return &cs;
}

void ExpirePageCache(bool all) {
    const uint32_t now = PlatTickCount();
    for (PageCacheEntry &e : g_pageCache) {
        // The unsigned difference stays right when the tick counter wraps: with freedAt 0xFFFFFF00
        // and now 100, the age is 356 ms. Callers hold the page cache lock.
        if (e.address && (all || now - e.freedAt > kPageCacheKeepMs)) {
            PlatFreePages(e.address, e.size);
            e.address = nullptr;
            e.size = 0;
        }
    }
}

} // namespace

int HeapPageAllocate(void *, LIB_HEAP_PAGE *page, size_t size) {
    const size_t pageBytes = PlatPageSize() ? PlatPageSize() : 4096;
    size = RoundUp(size, pageBytes);
    {
        LIB_CS_GUARD(PageCacheLock());
        ExpirePageCache(false);
        PageCacheEntry *best = nullptr;
        // A kept block may be larger than the request by at most half, and the smallest such block
        // wins. A request for 4 MB accepts a kept block of up to 6 MB, and its full size is
        // reported so that the heap can use all of it.
        for (PageCacheEntry &e : g_pageCache)
            if (e.address && e.size >= size && e.size - size <= size / 2 && (!best || e.size < best->size)) best = &e;
        if (best) {
            page->address = best->address;
            page->size = best->size;
            best->address = nullptr;
            best->size = 0;
            return 0;
        }
    }
    // Runs after the block above has given up the lock, so other threads can use the cache while
    // the system maps pages.
    void *p = PlatAllocPages(size);
    if (!p) {
        ReleaseHeapPageCache(); // the cached blocks may be what the system lacks
        p = PlatAllocPages(size);
        if (!p) return -1;
    }
    page->address = p;
    page->size = size;
    return 0;
}

void *HeapPageAddress(void *, LIB_HEAP_PAGE *page) { return page->address; }
size_t HeapPageSize(void *, LIB_HEAP_PAGE *page) { return page->size; }

void HeapPageFree(void *, LIB_HEAP_PAGE *page) {
    if (!page->address) return;
    // A block over the limit could not be kept even with the cache empty, and turning it away here
    // guarantees that the loop below ends.
    if (page->size > kPageCacheMaxBytes) {
        PlatFreePages(page->address, page->size);
        return;
    }
    LIB_CS_GUARD(PageCacheLock());
    ExpirePageCache(false);
    // Drop the oldest kept blocks until there is an empty entry and the total fits.
    for (;;) {
        size_t total = page->size;
        PageCacheEntry *empty = nullptr, *oldest = nullptr;
        for (PageCacheEntry &e : g_pageCache) {
            total += e.size;
            if (!e.address)
                empty = &e;
            else if (!oldest || static_cast<int32_t>(e.freedAt - oldest->freedAt) < 0)
                oldest = &e;
        }
        // With 60 MB and 30 MB kept, the 60 MB one older, a freed block of 20 MB finds no empty
        // entry. The 60 MB block is dropped, and on the next round 30 + 20 MB fits.
        if (empty && total <= kPageCacheMaxBytes) {
            empty->address = page->address;
            empty->size = page->size;
            empty->freedAt = PlatTickCount();
            return;
        }
        // There is always an oldest block at this point: either both entries are taken, or the
        // total exceeds the limit, which the new block alone cannot do.
        PlatFreePages(oldest->address, oldest->size);
        oldest->address = nullptr;
        oldest->size = 0;
    }
}

void ReleaseHeapPageCache() {
    LIB_CS_GUARD(PageCacheLock());
    ExpirePageCache(true);
}

// Kept blocks have no timer of their own; their age is checked only when one of these page
// functions runs. Calling this now and then returns them to the system even when the heaps are
// idle.
void ExpireHeapPageCache() {
    LIB_CS_GUARD(PageCacheLock());
    ExpirePageCache(false);
}

// ---- Heap ------------------------------------------------------------------------------------

MEMORY_TAG *GetMemoryTag(void *userPointer) {
    uint32_t distance;
    // Copied bytewise, so no alignment or type assumption is made about the word before the user
    // data.
    std::memcpy(&distance, Bytes(userPointer) - 4, 4);
    return TagAt(Bytes(userPointer) - distance);
}

void MakeMemoryTagName(const char *fileName, char name[18]) {
    if (!fileName) fileName = "NoName";
    size_t len = std::strlen(fileName);
    if (len > 17) {
        // The end of a path tells more than its start, so the last 17 characters are kept:
        // "engine/audio/MixerStream.cpp" becomes "o/MixerStream.cpp". The 18th byte stays zero as
        // the terminator.
        fileName += len - 17;
        len = 17;
    }
    std::memset(name, 0, 18);
    std::memcpy(name, fileName, len);
}

// ---- Pieces held by a memory manager's cache -------------------------------------------------

namespace {
// The user bytes of a piece of the default alignment follow header, front guard and distance word.
const size_t kPlainUserOffset = RoundUp(MEMTAG_HEADER_SIZE + MEMTAG_GUARD_SIZE + 4, 16);
} // namespace

// Returns the user bytes a piece can hold, or 0 if it must not be cached. The line's high bits and
// NODUMP have to be clear because ReviveCachedPiece leaves flags as they are, and the plain offset
// lets a revived piece keep its user address and distance word.
size_t CacheablePieceRoom(LIB_HEAP *heap, void *userPointer, size_t maxRoom) {
    MEMORY_TAG *t = GetMemoryTag(userPointer);
    if (Addr(userPointer) - Addr(t) != kPlainUserOffset || !HasMagic(t) || t->heap != heap || !Live(t) ||
        (t->flags & (MEMTAG_LINE_HIGH_MASK | MEMTAG_NODUMP)) != 0)
        return 0;
    const size_t room = t->size - kPlainUserOffset - MEMTAG_GUARD_SIZE;
    // A piece with a damaged guard is refused as well, since neither holding nor reviving it looks
    // at the guards.
    if (room > maxRoom || room % 16 != 0 || !GuardsIntact(t)) return 0;
    return room;
}

// The piece stays in the used list with its USE flag, size and user address, so the heap's lists
// and totals need no change. Only fli marks it as freed; that field is spare while a piece is
// used, as InsertFree writes it afresh.
void HoldPieceInCache(void *userPointer) {
    MEMORY_TAG *t = GetMemoryTag(userPointer);
    // As a freed tag reads: its caller's name and line gone.
    std::memcpy(t->name, "Free", 5);
    t->lineLow = 0;
    t->userSize = 0;
    __atomic_store_n(&t->fli, static_cast<uint8_t>(MEMTAG_FLI_CACHED), __ATOMIC_RELAXED);
}

// Returns the first of count consecutive counter values, so a cache can number many pieces with
// one atomic operation. The values are not yet cut to 24 bits; ReviveCachedPiece does that.
unsigned ReserveTagIds(LIB_HEAP *heap, unsigned count) { return __atomic_fetch_add(&heap->nextId, count, __ATOMIC_RELAXED); }

// The counterpart of HoldPieceInCache. Nothing is split and no guard is written, so size must be
// within the room that CacheablePieceRoom gave for this piece.
void ReviveCachedPiece(LIB_HEAP *heap, void *userPointer, size_t size, const char tagName[18], int lineNo, unsigned id) {
    MEMORY_TAG *t = GetMemoryTag(userPointer);
    std::memcpy(t->name, tagName, sizeof t->name);
    t->lineLow = static_cast<uint16_t>(lineNo < 0 ? 0 : lineNo);
    SetTagId(t, id & 0xFFFFFF);
    t->time = HeapClock(heap);
    t->userSize = size;
    __atomic_store_n(&t->fli, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

void ReleaseCachedPieceNoLock(void *userPointer) {
    // The mark has to go first: FreeMemoryNoLock would take a piece still marked as cached for one
    // that was already freed, and stop the program.
    __atomic_store_n(&GetMemoryTag(userPointer)->fli, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
    FreeMemoryNoLock(userPointer);
}

int SetupLibHeap(LIB_HEAP *heap, int allocatorKind, size_t alignment, int growthFlag, size_t growthSize,
                 void *userValue, LIB_HEAP_PAGE_ALLOC pageAlloc, LIB_HEAP_PAGE_ADDRESS pageAddress,
                 LIB_HEAP_PAGE_SIZE pageSize, LIB_HEAP_PAGE_FREE pageFree, void *firstBlock, size_t firstBlockSize) {
    // Zeroing also sets up the empty lists, bitmaps and counters that the other functions expect.
    std::memset(static_cast<void *>(heap), 0, sizeof *heap);
    InitLibCriticalSection(&heap->lock);
    heap->allocatorKind = allocatorKind;
    heap->alignment = alignment == 0 ? 16 : RoundUp(alignment, 16);
    heap->growthFlag = growthFlag;
    heap->growthSize = growthSize;
    heap->userValue = userValue;
    heap->pageAlloc = pageAlloc;
    heap->pageAddress = pageAddress;
    heap->pageSize = pageSize;
    heap->pageFree = pageFree;
    // The page functions are stored before this point, but a block given by the caller does not
    // need them. With no first block, the heap starts empty and, if growth is allowed, gets its
    // first block from the first allocation.
    if (firstBlock && AttachHeapBlock(heap, firstBlock, firstBlockSize) != 0) return -1;
    return 0;
}

// A null address asks for a new block from the page functions, which is marked as grown and later
// returned to them. Otherwise the caller's memory is used and remains the caller's.
int AttachHeapBlock(LIB_HEAP *heap, void *address, size_t size) {
    LIB_CS_GUARD(&heap->lock);
    LIB_HEAP_PAGE page;
    std::memset(&page, 0, sizeof page);
    unsigned flags = 0;
    uintptr_t start, end;
    if (!address) {
        if (!heap->growthFlag || !heap->pageAlloc) return -1;
        if (size > kMaxTlsfSize) return -1;
        // Rounding the start up to 16 can cost as much as 15 bytes, which the added 16 make good.
        size = RoundUp((size > kMinGrowth ? size : kMinGrowth) + 16, 16);
        if (heap->pageAlloc(heap->userValue, &page, size) < 0) {
            WriteLogUtf8("ヒープ用メモリの確保に失敗しました\n");
            return -1;
        }
        start = Addr(heap->pageAddress(heap->userValue, &page));
        // The real size is asked for, because the page function may have supplied more than was
        // requested.
        end = start + heap->pageSize(heap->userValue, &page);
        flags = HEAP_MEM_GROWN;
    } else {
        if (size == 0) return -1;
        page.address = address;
        page.size = size;
        start = Addr(address);
        end = start + size;
        if (end < start) return -1;
    }
    start = RoundUp(start, 16);
    end = RoundDown(end, 16);
    // The two roundings can cross in a tiny area; 0 then takes the place of a wrapped difference
    // and the block is rejected below.
    const size_t area = end > start ? end - start : 0;
    if (area < kMinGivenArea) {
        char text[256];
        CoreFormatNarrowVa(text, sizeof text, CHAR_CODE_FORMAT_UTF8, "ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です\n",
                           static_cast<int>(area), static_cast<int>(kMinGivenArea));
        WriteLogUtf8(text);
        if (flags & HEAP_MEM_GROWN) heap->pageFree(heap->userValue, &page);
        return -1;
    }
    // The block record is stored at the start of the block itself, and the tags follow it.
    HEAP_MEM_INFO *block = reinterpret_cast<HEAP_MEM_INFO *>(start);
    block->page = page;
    block->alignedSize = area;
    size_t tagArea = RoundDown(area - HEAP_MEM_INFO_SIZE, 16);
    if (tagArea > kMaxTlsfSize) tagArea = RoundDown(kMaxTlsfSize, 16); // the classes end at 2 GB
    block->tagAreaSize = tagArea;
    block->useTagCount = 0;
    block->flags = flags;
    block->prev = nullptr;
    block->next = heap->firstBlock;
    if (heap->firstBlock) heap->firstBlock->prev = block;
    heap->firstBlock = block;

    MEMORY_TAG *t = FirstTagOf(block);
    // The first tag covers the whole area and has neither neighbour flag, so merging can never go
    // beyond the block.
    InitFreeTag(heap, t, tagArea, block, 0);
    // A new block's tags go to the front of the list, so addresses rise only within a block.
    // Whether two list neighbours also adjoin in memory is told by PRECEDES and FOLLOWS alone.
    LinkTagAfter(heap, nullptr, t);
    heap->freeTagNum += 1;
    heap->totalFreeSize += tagArea;
    WriteGuards(t);
    InsertFree(heap, t);
    return 0;
}

void *TlsfAllocate(LIB_HEAP *heap, size_t size, size_t alignment, const char *fileName, int lineNo) {
    LIB_CS_GUARD(&heap->lock);
    return TlsfAllocateNoLock(heap, size, alignment, fileName, lineNo);
}

void *TlsfAllocateNoLock(LIB_HEAP *heap, size_t size, size_t alignment, const char *fileName, int lineNo) {
    if (size == 0) return nullptr;
    const size_t a = alignment == 0 ? heap->alignment : RoundUp(alignment, 16);
    // Checking the size here also keeps the roundings below from overflowing.
    if (size > kMaxTlsfSize || a > (1u << 24)) return nullptr;
    const size_t r = RoundUp(size, a);
    // Allows for the header, both guards and the worst placement of the user address in a piece.
    // For size 100 and a = 16, r is 112 and search is 143 + MEMTAG_MIN_SIZE rounded down to a
    // multiple of 16.
    const size_t search = RoundDown(r + MEMTAG_MIN_SIZE + 2 * a - 1, a);
    if (search > kMaxTlsfSize) return nullptr;
    int f, s;
    Mapping(search, &f, &s);
    // A piece in search's own class may be smaller than search. For 1000, class (9, 30) starts at
    // 992, while the next starts at 1008.
    ClassUp(&f, &s);

    MEMORY_TAG *t = FindFree(heap, f, s);
    for (int attempt = 0; !t && attempt < 2; ++attempt) {
        if (!Grow(heap, search, f, s)) return nullptr;
        // Grow reports only that a block was attached, so the search is repeated, and one more
        // block is tried if it still finds nothing.
        t = FindFree(heap, f, s);
    }
    if (!t) return nullptr;
    const uintptr_t user = UserAddressIn(t, a);
    // Cannot happen while the class lists match the tag sizes; reaching it means that the heap's
    // records are damaged.
    if (user + r + MEMTAG_GUARD_SIZE > Addr(t) + t->size) {
        HeapFatal(nullptr, "TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(t->size));
    }
    // The fit was checked with the rounded r, but the exact size is recorded, so dumps and
    // reallocation see what the caller asked for.
    Carve(heap, t, user, size, fileName, lineNo);
    return reinterpret_cast<void *>(user);
}

int FreeMemory(void *userPointer) {
    if (!userPointer) return 0;
    // The heap is not a parameter; it comes from the tag, so the magic is checked before t->heap
    // is followed to the lock.
    LIB_CS_GUARD(&CheckedTag(userPointer, "FreeMemory")->heap->lock);
    return FreeMemoryNoLock(userPointer);
}

int FreeMemoryNoLock(void *userPointer) {
    if (!userPointer) return 0;
    MEMORY_TAG *t = CheckedTag(userPointer, "FreeMemory");
    LIB_HEAP *heap = t->heap;
    // Release writes no guard bands but keeps the existing ones for the merged piece, so they must
    // be verified before it runs.
    if (!GuardsIntact(t))
        HeapFatal(t,
                  "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    if (!Live(t)) HeapFatal(t, "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
    Release(heap, t, true, true);
    return 0;
}

size_t GetAllocSizeNoLock(void *userPointer) {
    MEMORY_TAG *t = CheckedTag(userPointer, "GetAllocSize");
    if (!Live(t))
        HeapFatal(t, "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
    // This is the size of the whole piece, with header, guards and padding, and so is larger than
    // the size that was requested.
    return t->size;
}

size_t GetAllocSize(void *userPointer) {
    MEMORY_TAG *t = CheckedTag(userPointer, "GetAllocSize");
    LIB_CS_GUARD(&t->heap->lock);
    return GetAllocSizeNoLock(userPointer);
}

void *ReallocMemory(void *userPointer, size_t newSize, size_t alignment, const char *fileName, int lineNo) {
    // Unlike the C library's realloc, a null pointer does not lead to a fresh allocation.
    if (!userPointer) return nullptr;
    LIB_CS_GUARD(&CheckedTag(userPointer, "ReallocMemory")->heap->lock);
    return ReallocMemoryNoLock(userPointer, newSize, alignment, fileName, lineNo);
}

void *ReallocMemoryNoLock(void *userPointer, size_t newSize, size_t alignment, const char *fileName, int lineNo) {
    if (!userPointer) return nullptr;
    MEMORY_TAG *t = CheckedTag(userPointer, "ReallocMemory");
    LIB_HEAP *heap = t->heap;
    // A new size of 0 returns null and leaves the old piece allocated.
    if (newSize == 0) return nullptr;
    if (!Live(t))
        HeapFatal(t, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
    if (newSize == t->userSize) {
        Stamp(heap, t, fileName, lineNo);
        return userPointer;
    }
    if (!GuardsIntact(t))
        HeapFatal(t, "ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
                     "考えられます");
    if (newSize > kMaxTlsfSize) return nullptr;
    const size_t a = alignment == 0 ? heap->alignment : RoundUp(alignment, 16);
    const size_t rounded = RoundUp(newSize, a);
    const uintptr_t user = Addr(userPointer);
    // Counts the bytes from the user address to the end guard, padding included, so a small
    // increase can often be met without a neighbour.
    const size_t room = RoundDown(Addr(t) + t->size - MEMTAG_GUARD_SIZE - user, a);
    size_t roomWithNext = room;
    // A free piece right behind this one can be absorbed. There is at most one, because free
    // neighbours are always merged.
    if ((t->flags & MEMTAG_FOLLOWS) && !InUse(t->next))
        roomWithNext = RoundDown(Addr(t->next) + t->next->size - MEMTAG_GUARD_SIZE - user, a);
    if (room >= rounded || roomWithNext >= rounded) {
        // Shrinking and growing in place both go through a release and a new carve. Merging
        // backward would move the tag away from the user bytes, and returning the block would free
        // the data when this is its last used piece, so both are ruled out. Release still joins
        // the free piece behind.
        MEMORY_TAG *freeTag = Release(heap, t, false, false);
        Carve(heap, freeTag, user, newSize, fileName, lineNo);
        return userPointer;
    }
    void *moved = TlsfAllocateNoLock(heap, newSize, a, fileName, lineNo);
    // The old piece has not been touched yet, so after a failure the caller's pointer and data
    // remain valid.
    if (!moved) return nullptr;
    std::memcpy(moved, userPointer, room < newSize ? room : newSize);
    Release(heap, t, true, true);
    return moved;
}

int SubHeapMemory(LIB_HEAP *heap, void *blockAddress) {
    LIB_CS_GUARD(&heap->lock);
    // Rounds up just as AttachHeapBlock does, so the address given there finds the block record
    // again even if it was not a multiple of 16.
    SubBlock(heap, reinterpret_cast<HEAP_MEM_INFO *>(RoundUp(Addr(blockAddress), 16)));
    return 0;
}

int SetHeapClock(LIB_HEAP *heap, unsigned seconds) {
    LIB_CS_GUARD(&heap->lock);
    // Stored atomically because stamping a cached piece reads the clock without the lock. It wraps
    // to 0 after 65,535 seconds.
    __atomic_store_n(&heap->clock, static_cast<uint16_t>(seconds & 0xFFFF), __ATOMIC_RELAXED);
    return 0;
}

int ShutdownLibHeap(LIB_HEAP *heap) {
    EnterLibCriticalSection(&heap->lock, __FILE__, __LINE__);
    for (HEAP_MEM_INFO *b = heap->firstBlock; b;) {
        // The next link is read first, since the record disappears with its pages. Blocks given by
        // a caller are left alone, and allocations still in use do not stop the shutdown, so their
        // pointers must not be used afterwards.
        HEAP_MEM_INFO *next = b->next;
        if (b->flags & HEAP_MEM_GROWN) {
            LIB_HEAP_PAGE page = b->page;
            heap->pageFree(heap->userValue, &page);
        }
        b = next;
    }
    LeaveLibCriticalSection(&heap->lock);
    DeleteLibCriticalSection(&heap->lock);
    std::memset(static_cast<void *>(heap), 0, sizeof *heap);
    return 0;
}

int GetHeapBlockCount(LIB_HEAP *heap) {
    LIB_CS_GUARD(&heap->lock);
    int n = 0;
    for (HEAP_MEM_INFO *b = heap->firstBlock; b; b = b->next) ++n;
    return n;
}

void LogAllocationInfo(void *userPointer) {
    if (!userPointer) return;
    char line[512];
    FormatTagLine(GetMemoryTag(userPointer), line, sizeof line);
    WriteLogUtf8(line);
}

int DumpHeapAllocations(LIB_HEAP *heap) {
    LIB_CS_GUARD(&heap->lock);
    for (MEMORY_TAG *t = heap->firstUseTag; t; t = t->listNext) {
        // Cached pieces are still in the used list, but their callers have freed them, so they
        // would look like leaks.
        if ((t->flags & MEMTAG_NODUMP) || Cached(t)) continue;
        char line[512];
        FormatTagLine(t, line, sizeof line);
        WriteLogUtf8(line);
    }
    return 0;
}

// ---- Consistency check -----------------------------------------------------------------------

int HeapErrorCheck(LIB_HEAP *heap) {
    LIB_CS_GUARD(&heap->lock);
#define HEC "HeapErrorCheck Error : "
    // A walk longer than the blocks can hold means the links run in a circle.
    size_t areaTotal = 0;
    size_t blockCount = 0;
    for (HEAP_MEM_INFO *b = heap->firstBlock; b; b = b->next) {
        areaTotal += b->tagAreaSize;
        if (++blockCount > (static_cast<size_t>(1) << 24)) HeapFatal(nullptr, HEC "ヒープメモリの連結情報が不正です");
    }
    // Every piece takes at least MEMTAG_MIN_SIZE bytes, so a longer walk must be passing some tag
    // twice.
    const size_t maxTags = areaTotal / MEMTAG_MIN_SIZE + 1;
    auto walkGuard = [&](size_t n, MEMORY_TAG *t) {
        if (n > maxTags)
            HeapFatal(nullptr, HEC "メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                      static_cast<unsigned long long>(Addr(t->next)),
                      static_cast<unsigned long long>(Addr(t) + t->size));
    };

    size_t n = 0;
    // The checks build on each other: magic first, then the range, and only then the guards, whose
    // position depends on a valid size.
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next) {
        walkGuard(++n, t);
        if (!HasMagic(t))
            HeapFatal(nullptr,
                      HEC "メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    }
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next) {
        HEAP_MEM_INFO *b = t->block;
        const uintptr_t lo = Addr(FirstTagOf(b)), hi = lo + b->tagAreaSize;
        // The tag is handed on for its dump line only if its size is plausible and it is in use,
        // because that line reads the user bytes.
        if (Addr(t) < lo || Addr(t) + t->size > hi || t->size < MEMTAG_MIN_SIZE)
            HeapFatal(t->size >= MEMTAG_MIN_SIZE && InUse(t) ? t : nullptr,
                      HEC "メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE");
    }
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next)
        if (!GuardsIntact(t))
            HeapFatal(InUse(t) ? t : nullptr,
                      HEC "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next)
        if (Addr(t) % 16 != 0) HeapFatal(nullptr, HEC "メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE");
    {
        unsigned long long total = 0;
        for (MEMORY_TAG *t = heap->firstTag; t; t = t->next) total += t->size;
        // The sizes are compared with the running totals and then with the blocks' areas, so both
        // a counter gone wrong and a piece missing from the list are noticed.
        if (total != heap->totalUseSize + heap->totalFreeSize)
            HeapFatal(nullptr, HEC "総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                      static_cast<long long>(total), static_cast<long long>(heap->totalUseSize + heap->totalFreeSize));
        if (total != areaTotal)
            HeapFatal(nullptr, HEC "総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                      static_cast<long long>(total), static_cast<long long>(areaTotal));
    }
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next) {
        if ((t->flags & MEMTAG_PRECEDES) && (!t->prev || Addr(t->prev) + t->prev->size != Addr(t)))
            HeapFatal(nullptr, HEC "メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                      static_cast<unsigned long long>(t->prev ? Addr(t->prev) + t->prev->size : 0),
                      static_cast<unsigned long long>(Addr(t)));
        if ((t->flags & MEMTAG_FOLLOWS) && (!t->next || Addr(t) + t->size != Addr(t->next)))
            HeapFatal(nullptr, HEC "メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                      static_cast<unsigned long long>(Addr(t->next)),
                      static_cast<unsigned long long>(Addr(t) + t->size));
    }
    for (MEMORY_TAG *t = heap->firstTag; t; t = t->next) {
        if (InUse(t)) continue;
        // Two adjoining free pieces mean that a merge was missed. ReallocMemoryNoLock can leave
        // such a pair for a moment, but carves the piece again before it gives up the lock.
        if ((t->flags & MEMTAG_PRECEDES) && !InUse(t->prev))
            HeapFatal(nullptr, HEC "空きメモリタグが下位メモリアドレス方向に連続しています");
        if ((t->flags & MEMTAG_FOLLOWS) && !InUse(t->next))
            HeapFatal(nullptr, HEC "空きメモリタグが上位メモリアドレス方向に連続しています");
    }
    {
        int useNum = 0;
        unsigned long long useSize = 0;
        n = 0;
        for (MEMORY_TAG *t = heap->firstUseTag; t; t = t->listNext) {
            walkGuard(++n, t);
            if (!InUse(t)) HeapFatal(nullptr, HEC "使用メモリタグのリストの中に空きメモリタグがありました");
            ++useNum;
            useSize += t->size;
        }
        if (useNum != heap->useTagNum)
            HeapFatal(nullptr, HEC "使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useNum, heap->useTagNum);
        if (useSize != heap->totalUseSize)
            HeapFatal(nullptr, HEC "使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
                      static_cast<long long>(useSize), static_cast<long long>(heap->totalUseSize));
    }
    {
        int freeNum = 0;
        unsigned long long freeSize = 0;
        for (int i = 0; i < 32; ++i) {
            // Only lists whose bits are set are walked. A list with tags but a cleared bit shows
            // up below, as a free count that is too low.
            if (!(heap->flBitmap & (1u << i))) continue;
            if (!heap->slBitmap[i]) HeapFatal(nullptr, HEC "TLSFエラー　　カテゴリ１テーブルエラー");
            for (int j = 0; j < 32; ++j) {
                if (!(heap->slBitmap[i] & (1u << j))) continue;
                if (!heap->freeFirst[i][j]) HeapFatal(nullptr, HEC "TLSFエラー　　カテゴリ２テーブルエラー");
                n = 0;
                for (MEMORY_TAG *t = heap->freeFirst[i][j]; t; t = t->listNext) {
                    walkGuard(++n, t);
                    int msb, sli;
                    Mapping(t->size, &msb, &sli);
                    if (msb != i || sli != j)
                        HeapFatal(nullptr, HEC "TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", msb, i,
                                  sli, j);
                    if (t->fli != msb || t->sli != sli)
                        HeapFatal(nullptr,
                                  HEC "TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                                  t->fli, msb, t->sli, sli);
                    if (InUse(t)) HeapFatal(nullptr, HEC "TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
                    ++freeNum;
                    freeSize += t->size;
                }
            }
        }
        if (freeNum != heap->freeTagNum)
            HeapFatal(nullptr, HEC "空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeNum,
                      heap->freeTagNum);
        if (freeSize != heap->totalFreeSize)
            HeapFatal(nullptr, HEC "空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
                      static_cast<long long>(freeSize), static_cast<long long>(heap->totalFreeSize));
    }
    for (MEMORY_TAG *t = heap->firstUseTag; t; t = t->listNext) {
        if (Addr(t->userAddress) % heap->alignment != 0)
            HeapFatal(t, HEC "ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                      static_cast<unsigned long long>(Addr(t->userAddress)), static_cast<unsigned>(heap->alignment));
        // Confirms that the distance word before the user bytes still leads back to this tag, as
        // freeing the piece depends on it.
        if (GetMemoryTag(t->userAddress) != t)
            HeapFatal(t, HEC "ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE");
    }
#undef HEC
    // Reached only when every check has passed, since each failure ends the program in HeapFatal.
    return 0;
}
