// The library heap: a two-level segregated-fit (TLSF) allocator over large blocks of pages.
//
// Every piece of a heap block starts with a MEMORY_TAG (magic "DMEM", the caller's file and line,
// a running ID and a time stamp) followed by a 16-byte guard band of 0xAA; the last 16 bytes of the
// piece are another guard band. Allocation and freeing run in constant time (two lowest-set-bit
// searches and list heads); free neighbours merge at once; with growth on, the heap adds blocks of
// pages by itself and gives a grown block back as soon as it is empty. Each heap has its own lock.
//
// A pointer that is not a live block of a heap (wrong magic, damaged guard bands, freed twice) is a
// fatal error: the message is logged and the program stops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdLock.h"

struct LIB_HEAP;
struct MEMORY_TAG;

// The system's record of one block of pages (32 bytes).
struct LIB_HEAP_PAGE {
    void *address;
    size_t size;
    unsigned char reserved[32 - 2 * sizeof(void *)];
};

typedef int (*LIB_HEAP_PAGE_ALLOC)(void *userValue, LIB_HEAP_PAGE *page, size_t size); // 0 or negative
typedef void *(*LIB_HEAP_PAGE_ADDRESS)(void *userValue, LIB_HEAP_PAGE *page);
typedef size_t (*LIB_HEAP_PAGE_SIZE)(void *userValue, LIB_HEAP_PAGE *page);
typedef void (*LIB_HEAP_PAGE_FREE)(void *userValue, LIB_HEAP_PAGE *page);

// The layer's page functions (pages of the platform: VirtualAlloc, mmap). Pages given back are
// kept a few seconds for the next request of about their size (contents then undefined).
int HeapPageAllocate(void *userValue, LIB_HEAP_PAGE *page, size_t size);
void *HeapPageAddress(void *userValue, LIB_HEAP_PAGE *page);
size_t HeapPageSize(void *userValue, LIB_HEAP_PAGE *page);
void HeapPageFree(void *userValue, LIB_HEAP_PAGE *page);
// Gives every kept block back to the system now / only those kept longer than a few seconds.
void ReleaseHeapPageCache();
void ExpireHeapPageCache();

// One block of a heap, placed at the block's 16-byte-aligned start; its tags follow it.
struct HEAP_MEM_INFO {
    LIB_HEAP_PAGE page;  // address and size as obtained (given blocks too)
    size_t alignedSize;  // from this record to the aligned end
    size_t tagAreaSize;  // bytes of the tags after this record
    HEAP_MEM_INFO *prev;
    HEAP_MEM_INFO *next;
    int useTagCount;
    unsigned flags; // HEAP_MEM_GROWN
};
enum { HEAP_MEM_GROWN = 1 };
// Bytes from a block record to its first tag.
enum { HEAP_MEM_INFO_SIZE = 80 };

// Tag flags.
enum {
    MEMTAG_LINE_HIGH_MASK = 0x03, // bits 16-17 of the line
    MEMTAG_USE = 0x04,
    MEMTAG_FOLLOWS = 0x08,  // another tag follows in the same block
    MEMTAG_PRECEDES = 0x10, // another tag precedes in the same block
    MEMTAG_NODUMP = 0x20,   // excluded from dumps
};

struct MEMORY_TAG {
    char magic[4]; // "DMEM"
    char name[18]; // the last 17 characters of the source file; "Free" for free tags
    uint8_t flags;
    uint8_t fli; // class of a free tag; MEMTAG_FLI_CACHED on a piece a memory manager holds
    uint8_t sli;
    uint8_t idHigh;   // ID bits 16-23
    uint16_t idLow;   // ID bits 0-15
    uint16_t time;    // heap clock at allocation
    uint16_t lineLow; // line bits 0-15
    size_t size;      // from the tag's start to the end of its end guard
    void *allocAddress;
    void *userAddress;
    size_t userSize;
    MEMORY_TAG *prev; // address order, across the heap's tag list
    MEMORY_TAG *next;
    MEMORY_TAG *listPrev; // used list or free list
    MEMORY_TAG *listNext;
    LIB_HEAP *heap;
    HEAP_MEM_INFO *block;
};
// Header size up to the front guard, the guard size, and the smallest piece (header, both guards).
enum { MEMTAG_HEADER_SIZE = 112, MEMTAG_GUARD_SIZE = 16, MEMTAG_MIN_SIZE = 144 };

enum { LIB_HEAP_ALLOCATOR_TLSF = 1 };

struct LIB_HEAP {
    int growthFlag;
    size_t growthSize;
    void *userValue;
    LIB_HEAP_PAGE_ALLOC pageAlloc;
    LIB_HEAP_PAGE_ADDRESS pageAddress;
    LIB_HEAP_PAGE_SIZE pageSize;
    LIB_HEAP_PAGE_FREE pageFree;
    int allocatorKind;
    size_t alignment; // default alignment, a multiple of 16
    unsigned nextId;  // the next ID in its low 24 bits
    uint16_t clock;   // seconds
    HEAP_MEM_INFO *firstBlock;
    int freeTagNum;
    size_t totalFreeSize;
    MEMORY_TAG *firstTag;
    MEMORY_TAG *lastTag;
    int useTagNum;
    size_t totalUseSize;
    MEMORY_TAG *firstUseTag;
    MEMORY_TAG *lastUseTag;
    LIB_CRITICAL_SECTION lock;
    const char *lastFileName; // the file name of the last stamp (an unchanging text) ...
    char lastTagName[18];     // ... and the tag name made of it
    uint32_t flBitmap;
    uint32_t slBitmap[32];
    MEMORY_TAG *freeFirst[32][32];
    MEMORY_TAG *freeLast[32][32];
};

// Zeroes the heap, initialises its lock and stores the settings; with a first block (address and
// size) adds it at once. 0 or -1.
int SetupLibHeap(LIB_HEAP *heap, int allocatorKind, size_t alignment, int growthFlag, size_t growthSize,
                 void *userValue, LIB_HEAP_PAGE_ALLOC pageAlloc, LIB_HEAP_PAGE_ADDRESS pageAddress,
                 LIB_HEAP_PAGE_SIZE pageSize, LIB_HEAP_PAGE_FREE pageFree, void *firstBlock = nullptr,
                 size_t firstBlockSize = 0);
// Adds a block: the given memory, or (address NULL) a block of pages. 0 or -1.
int AttachHeapBlock(LIB_HEAP *heap, void *address, size_t size);
// Alignment 0 is the heap's default; others are rounded up to a multiple of 16. The file name is
// taken as an unchanging text (a source file name): its tag name is made again only for another
// pointer.
void *TlsfAllocate(LIB_HEAP *heap, size_t size, size_t alignment, const char *fileName, int lineNo);
int FreeMemory(void *userPointer);
size_t GetAllocSize(void *userPointer);
void *ReallocMemory(void *userPointer, size_t newSize, size_t alignment, const char *fileName, int lineNo);
// The same for a caller that already keeps every user of the heap out (the memory manager): they
// take no lock.
void *TlsfAllocateNoLock(LIB_HEAP *heap, size_t size, size_t alignment, const char *fileName, int lineNo);
int FreeMemoryNoLock(void *userPointer);
size_t GetAllocSizeNoLock(void *userPointer);
void *ReallocMemoryNoLock(void *userPointer, size_t newSize, size_t alignment, const char *fileName, int lineNo);
// Removes an empty block (its address as given to or obtained by AttachHeapBlock). 0.
int SubHeapMemory(LIB_HEAP *heap, void *blockAddress);
// Full consistency check: 0 (a failed check stops the program).
int HeapErrorCheck(LIB_HEAP *heap);
// One log line per used tag, and the same line for one allocation.
int DumpHeapAllocations(LIB_HEAP *heap);
void LogAllocationInfo(void *userPointer);
int SetHeapClock(LIB_HEAP *heap, unsigned seconds);
// Gives every grown block back and zeroes the heap. 0.
int ShutdownLibHeap(LIB_HEAP *heap);

// The tag of a user pointer (through the distance word in front of it); no checks.
MEMORY_TAG *GetMemoryTag(void *userPointer);
// The tag name of a source file name: its last 17 characters, zero-filled ("NoName" for none).
void MakeMemoryTagName(const char *fileName, char name[18]);

// A memory manager may keep freed pieces of the default alignment for its next requests of their
// size instead of giving them back. A held piece stays occupied for the heap (in use, in the used
// list, counted) but is no caller's block: it reads as freed ("Free", line 0, user size 0), dumps
// skip it, and freeing, sizing or reallocating it stops the program as for a freed block. Its
// first-level index, which only a free tag uses, holds the mark. These three take no lock and
// change only the piece's own name, line, ID, time, user size and mark; the caller keeps the piece
// from other users.
enum { MEMTAG_FLI_CACHED = 0xFF };
// The room (a multiple of 16) of the live piece of `heap` at `userPointer` when it can be held: the
// default layout, both guard bands intact, a line below 65,536 and room for at most `maxRoom` user
// bytes. 0 otherwise (the caller then frees it the ordinary way, which reports what is wrong).
size_t CacheablePieceRoom(LIB_HEAP *heap, void *userPointer, size_t maxRoom);
// Holds a piece CacheablePieceRoom accepted.
void HoldPieceInCache(void *userPointer);
// Takes `count` IDs from the heap's counter at once, for a cache that hands them out itself: the
// first of them (the tags keep the low 24 bits).
unsigned ReserveTagIds(LIB_HEAP *heap, unsigned count);
// Hands a held piece out as a new allocation of `size` bytes (at most its room) at `lineNo` (below
// 65,536): the name, the ID `id` (taken from the heap's counter by ReserveTagIds), the heap's time.
void ReviveCachedPiece(LIB_HEAP *heap, void *userPointer, size_t size, const char tagName[18], int lineNo, unsigned id);
// Gives a held piece back to its heap; the caller keeps every other user of the heap out.
void ReleaseCachedPieceNoLock(void *userPointer);
// The number of blocks the heap holds.
int GetHeapBlockCount(LIB_HEAP *heap);
