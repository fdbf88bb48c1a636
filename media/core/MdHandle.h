// Typed integer handles. Every resource of the media layer is reached through a handle:
//
//   bit 31      always 0 (a negative value is never a handle; -1 stands for none)
//   bits 26..30 handle type (HANDLE_TYPE_...)
//   bits 18..25 check value of the slot's occupant (runs 1..254, then 0; never 255)
//   bits 0..17  slot index
//
// An owning subsystem registers its type (RegisterHandleType) with the size of its record, which
// starts with HANDLE_RECORD; creates handles (CreateTypedHandle); reaches records through
// GetHandleRecord (no lock) or GetHandleRecordForUse (which first finishes a pending asynchronous
// load); and deletes one handle (ReleaseHandle / DeleteTypedHandle) or all of a type.
//
// Threads: a loader thread may delete a handle (its load failed, or its deletion waited for the
// load) while another thread looks it up. The lookups therefore validate a handle by the slot
// table alone, never by reading its record: each slot's check value and whether its occupant has a
// pending load are kept beside the slot's record pointer, written under the type's lock and read
// atomically without it. A record is worked on by its loader while a load is pending (a deletion
// waits for the load to end), and by others once none is.
//
// A handle whose slot has been given to a newer handle never validates again (unless the newer
// handle was created on request with that same value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdThread.h"

enum {
    HANDLE_TYPE_GRAPH = 1,
    HANDLE_TYPE_SOFTIMAGE = 2,
    HANDLE_TYPE_SOUND = 3,
    HANDLE_TYPE_SOFTSOUND = 4,
    HANDLE_TYPE_MUSIC = 5,
    HANDLE_TYPE_MOVIE = 6,
    HANDLE_TYPE_MASK = 7,
    HANDLE_TYPE_FONT = 8,
    HANDLE_TYPE_KEYINPUT = 9,
    HANDLE_TYPE_NETWORK = 10,
    HANDLE_TYPE_LIGHT = 11,
    HANDLE_TYPE_SHADER = 12,
    HANDLE_TYPE_MODELBASE = 13,
    HANDLE_TYPE_MODEL = 14,
    HANDLE_TYPE_VERTEXBUFFER = 15,
    HANDLE_TYPE_INDEXBUFFER = 16,
    HANDLE_TYPE_FILE = 17,
    HANDLE_TYPE_SHADOWMAP = 18,
    HANDLE_TYPE_SHADERCONSTANTBUFFER = 19,
    HANDLE_TYPE_LIVE2DMODEL = 20,
    HANDLE_TYPE_NUM = 32,
};

// Maximum counts of the layer's handle types.
enum {
    MAX_GRAPH_HANDLE_NUM = 262144,
    MAX_SOFTIMAGE_HANDLE_NUM = 8192,
    MAX_SOUND_HANDLE_NUM = 32768,
    MAX_SOFTSOUND_HANDLE_NUM = 8192,
    MAX_MUSIC_HANDLE_NUM = 256,
    MAX_MOVIE_HANDLE_NUM = 100,
    MAX_MASK_HANDLE_NUM = 32768,
    MAX_FONT_HANDLE_NUM = 256,
    MAX_KEYINPUT_HANDLE_NUM = 256,
    MAX_LIGHT_HANDLE_NUM = 4096,
    MAX_SHADER_HANDLE_NUM = 4096,
    MAX_MODELBASE_HANDLE_NUM = 32768,
    MAX_MODEL_HANDLE_NUM = 32768,
    MAX_VERTEXBUFFER_HANDLE_NUM = 16384,
    MAX_INDEXBUFFER_HANDLE_NUM = 16384,
    MAX_FILE_HANDLE_NUM = 32768,
    MAX_SHADOWMAP_HANDLE_NUM = 8192,
    MAX_SHADERCONSTANTBUFFER_HANDLE_NUM = 32768,
    MAX_LIVE2DMODEL_HANDLE_NUM = 32768,
};

#define HANDLE_TYPE_SHIFT 26
#define HANDLE_CHECK_SHIFT 18
#define HANDLE_TYPE_MASK_BITS 0x7C000000
#define HANDLE_CHECK_MASK_BITS 0x03FC0000
#define HANDLE_INDEX_MASK_BITS 0x0003FFFF
#define HANDLE_MAX_INDEX_NUM 0x40000

inline int GetHandleType(int handle) { return (handle & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT; }
inline int GetHandleIndex(int handle) { return handle & HANDLE_INDEX_MASK_BITS; }
inline int GetHandleCheck(int handle) { return (handle & HANDLE_CHECK_MASK_BITS) >> HANDLE_CHECK_SHIFT; }

struct HANDLE_LIST_NODE {
    int handle;
    void *record;
    HANDLE_LIST_NODE *prev;
    HANDLE_LIST_NODE *next;
};

struct POINTER_LIST_NODE {
    void *data;
    POINTER_LIST_NODE *prev;
    POINTER_LIST_NODE *next;
};

struct ASYNC_LOAD_RECORD;
typedef void (*HANDLE_LOAD_COMPLETION)(int handle, int userValue);

// The common header of every handle record; the owner's fields follow it.
struct HANDLE_RECORD {
    int checkValue;         // also in the type's slot table, where lookups read it
    int handle;
    int recordSize;
    int *deleteNotify;      // NULL, or set to -1 when the handle is deleted
    int asyncLoadCount;     // pending asynchronous loads (0: contents complete); under the type's lock
    int asyncLoadResult;    // the loader's result, 0 or -1
    int asyncLoadIndex;     // slot of the queued ASYNC_LOAD_RECORD, -1 for none
    int deleteWhenLoaded;   // the end of the last pending load deletes the handle
    HANDLE_LOAD_COMPLETION loadCompletion;
    int loadCompletionUserValue;
    HANDLE_LIST_NODE listNode;
};

typedef int (*HANDLE_CREATE_CALLBACK)(HANDLE_RECORD *record);
// Returns 1 to keep the record (still referenced), anything else to let it be freed.
typedef int (*HANDLE_DELETE_CALLBACK)(HANDLE_RECORD *record);
typedef int (*HANDLE_DUMP_CALLBACK)(HANDLE_RECORD *record);
// DeleteHandlesOfType's filter: 0 selects the record for deletion.
typedef int (*HANDLE_DELETE_FILTER)(HANDLE_RECORD *record);

// A slot's state word: the check value of its occupant, or of its last occupant while the slot is
// empty (HANDLE_SLOT_NEVER_USED: none yet), so that a new occupant never takes the check value its
// predecessor had; and HANDLE_SLOT_LOADING while the occupant has a pending asynchronous load.
#define HANDLE_SLOT_CHECK_BITS 0x00FF
#define HANDLE_SLOT_LOADING 0x0100
#define HANDLE_SLOT_NEVER_USED 0x00FF

struct HANDLE_TYPE_RECORD {
    int registered;
    // maxCount record pointers (NULL for an empty slot) and their state words. Both are written
    // under the lock with atomic stores and read atomically without it.
    HANDLE_RECORD **slots;
    uint16_t *slotState;
    HANDLE_LIST_NODE listHead;
    HANDLE_LIST_NODE listTail;
    int typeBits; // type << 26
    int recordSize;
    int maxCount;
    int count;
    int lowestIndex;
    int highestIndex;
    int nextCheck;
    LIB_CRITICAL_SECTION lock;
    HANDLE_CREATE_CALLBACK createCallback;
    HANDLE_DELETE_CALLBACK deleteCallback;
    HANDLE_DUMP_CALLBACK dumpCallback;
    const char16_t *name;
    char16_t nameUtf16[64];
};

extern HANDLE_TYPE_RECORD g_HandleTypes[HANDLE_TYPE_NUM];

// The registered type of a handle value whose slot index lies in its table, or NULL.
inline const HANDLE_TYPE_RECORD *HandleTableOf(int handle) {
    if (handle < 0) return nullptr;
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[GetHandleType(handle)];
    if (!t.registered || (handle & HANDLE_TYPE_MASK_BITS) != t.typeBits) return nullptr;
    return GetHandleIndex(handle) < t.maxCount ? &t : nullptr;
}

// The record in the handle's slot when the slot still names the handle, else NULL; *state (when
// given) receives the slot's state word. The pointer is read before the state: a record put in the
// slot after the handle's was deleted was published with its own check value, which the state read
// then sees. Atomic, no lock.
inline HANDLE_RECORD *HandleSlotRecord(const HANDLE_TYPE_RECORD &t, int handle, int *state = nullptr) {
    const int index = GetHandleIndex(handle);
    HANDLE_RECORD *r = __atomic_load_n(&t.slots[index], __ATOMIC_ACQUIRE);
    const int s = __atomic_load_n(&t.slotState[index], __ATOMIC_ACQUIRE);
    if (!r || (s & HANDLE_SLOT_CHECK_BITS) != GetHandleCheck(handle)) return nullptr;
    if (state) *state = s;
    return r;
}

// The record of a valid handle, NULL otherwise. Takes no lock and reads no record.
inline HANDLE_RECORD *GetHandleRecord(int handle) {
    const HANDLE_TYPE_RECORD *t = HandleTableOf(handle);
    return t ? HandleSlotRecord(*t, handle) : nullptr;
}

// The accessor pattern of the owning subsystems: validates the handle against `type`, finishes a
// pending asynchronous load of it, and returns the record once no load of it is pending; NULL when
// the handle is invalid, its load failed to finish, or a load is still pending (one beside the load
// the handle notes, which alone this can finish). A delete callback that looks its own handle up
// gets its record, also in the deletion that the end of a failed load makes.
HANDLE_RECORD *GetHandleRecordForUse(int handle, int type);

int RegisterHandleType(int type, int recordSize, int maxCount, HANDLE_CREATE_CALLBACK createCallback,
                       HANDLE_DELETE_CALLBACK deleteCallback, HANDLE_DUMP_CALLBACK dumpCallback, const char16_t *name);
// asyncFlag non-zero: the handle starts with one pending load. requestedHandle -1 for any.
int CreateTypedHandle(int type, int asyncFlag, int requestedHandle);
int DeleteTypedHandle(int handle);
int ReleaseHandle(int handle);
int DeleteHandlesOfType(int type, HANDLE_DELETE_FILTER filter);
int DeleteAllHandlesOfType(int type);
int ResizeHandleRecord(int handle, int newSize);
// Exchanges the records of two live handles of one type, neither with a pending load: each handle
// value then names the other's contents (with its delete notification and load completion). The
// records stay where they are. 0 or -1.
int SwapHandleRecords(int a, int b);
int SetHandleDeleteNotify(int handle, int *notify);
// 1 while the handle has a pending load, 0 when it has none, -1 for an invalid handle (no lock).
int GetHandleASyncState(int handle);
int IncrementHandleASyncCount(int handle, int loadIndex);
// Queues `record` as a load of `handle`, counted on the handle before a loader thread can run it:
// a load that ends at once still brings the count back to 0 and does what the end of a handle's
// last load does (its deletion when asked for, or its completion call). 0, or -1 when the handle
// is gone or the queue is full (the count as it was, the record still the caller's).
int QueueHandleASyncLoad(int handle, ASYNC_LOAD_RECORD *record);
int DecrementHandleASyncCount(int handle);
// The end of a load of the handle (on the thread that ran it): `result` noted as the record's
// asyncLoadResult and its pending count lowered; with `deleteHandle`, the handle deleted as that
// count reaches 0 (its last load ends), its slot still marked loading until the record is gone, so
// that a lookup on another thread never takes a record being deleted. 0, or -1 when the handle is
// gone.
int EndHandleASyncLoad(int handle, int result, int deleteHandle);
int AwaitHandleLoad(int handle);
// Live handles of a registered type (0 for an unregistered one).
int GetHandleCount(int type);

int InitHandleList(HANDLE_LIST_NODE *head, HANDLE_LIST_NODE *tail);
int LinkHandleListNode(HANDLE_LIST_NODE *after, HANDLE_LIST_NODE *node, int handle, void *record);
int UnlinkHandleListNode(HANDLE_LIST_NODE *node);
int InitPointerList(POINTER_LIST_NODE *head, POINTER_LIST_NODE *tail);
int LinkPointerListNode(POINTER_LIST_NODE *after, POINTER_LIST_NODE *node, void *data);
int UnlinkPointerListNode(POINTER_LIST_NODE *node);
