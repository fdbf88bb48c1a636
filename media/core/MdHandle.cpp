// Typed integer handles and their per-type tables.
#include "MdHandle.h"

#include <utility>

#include <cstring>

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdLog.h"
#include "MdThread.h"

HANDLE_TYPE_RECORD g_HandleTypes[HANDLE_TYPE_NUM];

namespace {

// A record that a delete callback keeps is offered again on later passes of a whole-type deletion
// (a model base gives up one reference per call). After this many passes in a row that delete
// nothing, the remaining records are left to their owners, so the deletion always ends.
const int kMaxIdleDeletePasses = 65536;

// What GetHandleRecordForUse reads for a record whose loads have all ended (a load index is -1 or more).
const int kNoLoadPending = -2;

inline bool ValidType(int type) { return type >= 0 && type < HANDLE_TYPE_NUM; }

void ZeroTypeKeepingCheck(HANDLE_TYPE_RECORD *t) {
    const int nextCheck = t->nextCheck;
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    t->nextCheck = nextCheck;
}

int NextCheckValue(HANDLE_TYPE_RECORD *t) {
    t->nextCheck += 1;
    if (t->nextCheck >= 255) t->nextCheck = 0;
    return t->nextCheck;
}

bool SlotFree(const HANDLE_TYPE_RECORD *t, int index) { return index >= 0 && index < t->maxCount && !t->slots[index]; }

// The check value a slot's last occupant had (HANDLE_SLOT_NEVER_USED for none); under the lock.
int LastCheck(const HANDLE_TYPE_RECORD *t, int index) { return t->slotState[index] & HANDLE_SLOT_CHECK_BITS; }

// Writers of the slot table, under the type's lock: lookups read it atomically without the lock.
void StoreSlot(HANDLE_TYPE_RECORD *t, int index, HANDLE_RECORD *r) { __atomic_store_n(&t->slots[index], r, __ATOMIC_RELEASE); }
void StoreSlotState(HANDLE_TYPE_RECORD *t, int index, int check, bool loading) {
    __atomic_store_n(&t->slotState[index], static_cast<uint16_t>(check | (loading ? HANDLE_SLOT_LOADING : 0)),
                     __ATOMIC_RELEASE);
}

// Sets a record's count of pending loads and its slot's loading mark (under the lock). The mark's
// release store publishes what the finished load wrote to the record to a lookup that sees it clear.
void SetLoadCount(HANDLE_TYPE_RECORD *t, HANDLE_RECORD *r, int count) {
    r->asyncLoadCount = count;
    StoreSlotState(t, GetHandleIndex(r->handle), r->checkValue, count != 0);
}

// The slot for a new handle (the type has room).
int ChooseSlot(HANDLE_TYPE_RECORD *t, int requested) {
    if (requested >= 0 && SlotFree(t, GetHandleIndex(requested))) return GetHandleIndex(requested);
    if (t->count == 0) return 0;
    if (t->highestIndex + 1 < t->maxCount) return t->highestIndex + 1;
    if (t->lowestIndex - 1 > 0) return t->lowestIndex - 1;
    for (int i = 0; i < t->maxCount; ++i)
        if (!t->slots[i]) return i;
    return -1;
}

// Deletes a validated handle under the type's lock (held once by the caller); returns with the
// lock still held. 0, or -1 when the handle went away while waiting for its load.
int DeleteLocked(HANDLE_TYPE_RECORD *t, int handle) {
    HANDLE_RECORD *r = GetHandleRecord(handle);
    if (r->asyncLoadCount != 0) {
        int wait = 1;
        if (r->asyncLoadIndex >= 0) {
            const int c = CancelASyncLoadRecord(r->asyncLoadIndex, 1);
            if (c == 0 || c == -1) wait = 0;
        }
        if (wait) {
            // Wait without the lock: the load may need the main thread, or this very lock. The
            // record is not read meanwhile: the load may end by deleting it.
            LeaveLibCriticalSection(&t->lock);
            while (GetHandleASyncState(handle) == 1) {
                ServiceMainThreadRequests();
                SleepMilliseconds(0);
            }
            EnterLibCriticalSection(&t->lock, __FILE__, __LINE__);
            r = GetHandleRecord(handle);
            if (!r) return -1;
        }
    }
    if (t->deleteCallback && t->deleteCallback(r) == 1) return 0;

    if (r->deleteNotify) *r->deleteNotify = -1;
    UnlinkHandleListNode(&r->listNode);
    const int index = GetHandleIndex(handle);
    // The slot keeps its loading mark: a lookup that read the record before it left the slot and
    // the state after finds the handle loading, and looks again under the lock.
    const bool loading = (t->slotState[index] & HANDLE_SLOT_LOADING) != 0;
    StoreSlot(t, index, nullptr);
    StoreSlotState(t, index, r->checkValue, loading);
    FreeLibMemory(r);
    t->count -= 1;
    if (t->count == 0) {
        t->lowestIndex = t->highestIndex = 0;
    } else if (index == t->highestIndex) {
        while (t->highestIndex > 0 && !t->slots[t->highestIndex]) --t->highestIndex;
    } else if (index == t->lowestIndex) {
        while (t->lowestIndex < t->maxCount - 1 && !t->slots[t->lowestIndex]) ++t->lowestIndex;
    }
    return 0;
}

} // namespace

// ---- Lists -----------------------------------------------------------------------------------

namespace {

// Head-and-tail lists of either node type.
template <typename Node> void InitNodeList(Node *head, Node *tail) {
    head->prev = nullptr;
    head->next = tail;
    tail->prev = head;
    tail->next = nullptr;
}

template <typename Node> void LinkNodeAfter(Node *after, Node *node) {
    node->prev = after;
    node->next = after->next;
    if (after->next) after->next->prev = node;
    after->next = node;
}

template <typename Node> void JoinNodeNeighbours(Node *node) {
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
}

} // namespace

int InitHandleList(HANDLE_LIST_NODE *head, HANDLE_LIST_NODE *tail) {
    head->handle = tail->handle = -1;
    head->record = tail->record = nullptr;
    InitNodeList(head, tail);
    return 0;
}

int LinkHandleListNode(HANDLE_LIST_NODE *after, HANDLE_LIST_NODE *node, int handle, void *record) {
    node->handle = handle;
    node->record = record;
    LinkNodeAfter(after, node);
    return 0;
}

int UnlinkHandleListNode(HANDLE_LIST_NODE *node) {
    JoinNodeNeighbours(node);
    node->prev = node->next = nullptr;
    return 0;
}

int InitPointerList(POINTER_LIST_NODE *head, POINTER_LIST_NODE *tail) {
    head->data = tail->data = nullptr;
    InitNodeList(head, tail);
    return 0;
}

int LinkPointerListNode(POINTER_LIST_NODE *after, POINTER_LIST_NODE *node, void *data) {
    node->data = data;
    LinkNodeAfter(after, node);
    return 0;
}

int UnlinkPointerListNode(POINTER_LIST_NODE *node) {
    JoinNodeNeighbours(node);
    return 0;
}

// ---- Types -----------------------------------------------------------------------------------

int RegisterHandleType(int type, int recordSize, int maxCount, HANDLE_CREATE_CALLBACK createCallback,
                       HANDLE_DELETE_CALLBACK deleteCallback, HANDLE_DUMP_CALLBACK dumpCallback, const char16_t *name) {
    if (!ValidType(type)) return -1;
    HANDLE_TYPE_RECORD *t = &g_HandleTypes[type];
    if (t->registered) return -1;
    if (maxCount <= 0 || maxCount > HANDLE_MAX_INDEX_NUM || recordSize < static_cast<int>(sizeof(HANDLE_RECORD)))
        return -1;
    ZeroTypeKeepingCheck(t);
    t->recordSize = recordSize;
    t->createCallback = createCallback;
    t->deleteCallback = deleteCallback;
    t->dumpCallback = dumpCallback;
    t->typeBits = type << HANDLE_TYPE_SHIFT;
    t->maxCount = maxCount;
    t->name = name;
    size_t n = 0;
    if (name)
        for (; n + 1 < sizeof t->nameUtf16 / sizeof t->nameUtf16[0] && name[n]; ++n) t->nameUtf16[n] = name[n];
    t->nameUtf16[n] = 0;
    t->slots = static_cast<HANDLE_RECORD **>(
        AllocLibMemoryZeroed(sizeof(HANDLE_RECORD *) * static_cast<size_t>(maxCount), __FILE__, __LINE__));
    t->slotState = static_cast<uint16_t *>(
        AllocLibMemory(sizeof(uint16_t) * static_cast<size_t>(maxCount), __FILE__, __LINE__));
    if (!t->slots || !t->slotState) {
        FreeLibMemory(t->slots);
        FreeLibMemory(t->slotState);
        ZeroTypeKeepingCheck(t);
        return -1;
    }
    for (int i = 0; i < maxCount; ++i) t->slotState[i] = HANDLE_SLOT_NEVER_USED;
    InitHandleList(&t->listHead, &t->listTail);
    InitLibCriticalSection(&t->lock);
    t->registered = 1;
    return 0;
}

int GetHandleCount(int type) {
    if (!ValidType(type) || !g_HandleTypes[type].registered) return 0;
    LIB_CS_GUARD(&g_HandleTypes[type].lock);
    return g_HandleTypes[type].count;
}

// ---- Handles ---------------------------------------------------------------------------------

namespace {

// The registered type of a handle value, or NULL.
HANDLE_TYPE_RECORD *RegisteredTypeOf(int handle) {
    if (handle < 0) return nullptr;
    HANDLE_TYPE_RECORD *t = &g_HandleTypes[GetHandleType(handle)];
    return t->registered ? t : nullptr;
}

// Runs fn (record) under the type's lock when the handle is valid: its result, else -1.
template <typename F> int WithLockedRecord(int handle, F fn) {
    HANDLE_TYPE_RECORD *t = RegisteredTypeOf(handle);
    if (!t) return -1;
    LIB_CS_GUARD(&t->lock);
    HANDLE_RECORD *r = GetHandleRecord(handle);
    return r ? fn(r) : -1;
}

} // namespace


int CreateTypedHandle(int type, int asyncFlag, int requestedHandle) {
    if (!ValidType(type) || !g_HandleTypes[type].registered) return -1;
    HANDLE_TYPE_RECORD *t = &g_HandleTypes[type];
    LOCK_LIB_CS(&t->lock);
    if (t->count >= t->maxCount) {
        UNLOCK_LIB_CS(&t->lock);
        WriteLogFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", t->nameUtf16,
                            t->maxCount);
        return -1;
    }
    if (requestedHandle < 0) requestedHandle = -1;
    int slot = ChooseSlot(t, requestedHandle);
    const bool exactRequest = requestedHandle >= 0 && slot == GetHandleIndex(requestedHandle);
    int check;
    if (requestedHandle >= 0) {
        check = GetHandleCheck(requestedHandle);
        // In another slot the requested check value must not revive that slot's last handle.
        if (!exactRequest && LastCheck(t, slot) == check) {
            int other = -1;
            for (int i = 0; i < t->maxCount && other < 0; ++i)
                if (!t->slots[i] && LastCheck(t, i) != check) other = i;
            if (other >= 0) slot = other;
            else check = NextCheckValue(t);
        }
    } else {
        check = NextCheckValue(t);
        if (check == LastCheck(t, slot)) check = NextCheckValue(t);
    }

    HANDLE_RECORD *r = static_cast<HANDLE_RECORD *>(
        AllocLibMemoryZeroed(static_cast<size_t>(t->recordSize), __FILE__, __LINE__));
    if (!r) {
        UNLOCK_LIB_CS(&t->lock);
        WriteLogFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", t->nameUtf16);
        return -1;
    }
    r->checkValue = check;
    r->recordSize = t->recordSize;
    r->deleteWhenLoaded = 0;
    r->loadCompletion = nullptr;
    r->loadCompletionUserValue = 0;
    r->asyncLoadIndex = -1;
    const int handle = (check << HANDLE_CHECK_SHIFT) | t->typeBits | slot;
    r->handle = handle;
    // The check value first: a lookup that finds the record finds its check value with it.
    SetLoadCount(t, r, asyncFlag ? 1 : 0);
    StoreSlot(t, slot, r);
    t->count += 1;
    if (t->count == 1) {
        t->lowestIndex = t->highestIndex = slot;
    } else {
        if (slot < t->lowestIndex) t->lowestIndex = slot;
        if (slot > t->highestIndex) t->highestIndex = slot;
    }
    LinkHandleListNode(&t->listHead, &r->listNode, handle, r);
    if (t->createCallback) t->createCallback(r);
    UNLOCK_LIB_CS(&t->lock);
    return handle;
}

int DeleteTypedHandle(int handle) {
    return WithLockedRecord(handle, [&](HANDLE_RECORD *) { return DeleteLocked(&g_HandleTypes[GetHandleType(handle)], handle); });
}

int ReleaseHandle(int handle) { return DeleteTypedHandle(handle); }

int DeleteHandlesOfType(int type, HANDLE_DELETE_FILTER filter) {
    if (!ValidType(type) || !g_HandleTypes[type].registered) return -1;
    HANDLE_TYPE_RECORD *t = &g_HandleTypes[type];
    // Passes from the lowest to the highest used slot. A record whose delete callback keeps it is
    // passed over within a pass (its fellows may be what it waits for) and offered again on the
    // next pass.
    int idlePasses = 0;
    for (;;) {
        bool deleted = false, kept = false;
        int cursor = 0;
        for (;;) {
            LOCK_LIB_CS(&t->lock);
            if (!t->registered) {
                UNLOCK_LIB_CS(&t->lock);
                return 0;
            }
            int found = -1, handle = -1;
            if (t->count > 0) {
                for (int i = cursor > t->lowestIndex ? cursor : t->lowestIndex; i <= t->highestIndex; ++i) {
                    HANDLE_RECORD *r = t->slots[i];
                    if (r && (!filter || filter(r) == 0)) {
                        found = i;
                        handle = r->handle;
                        break;
                    }
                }
            }
            if (found < 0) {
                UNLOCK_LIB_CS(&t->lock);
                break;
            }
            DeleteLocked(t, handle);
            if (GetHandleRecord(handle))
                kept = true;
            else
                deleted = true;
            UNLOCK_LIB_CS(&t->lock);
            cursor = found + 1;
        }
        if (!kept) return 0;
        idlePasses = deleted ? 0 : idlePasses + 1;
        if (idlePasses >= kMaxIdleDeletePasses) {
            WriteLogFormatUtf16(u"%sハンドルの削除を打ち切りました(削除されずに残っているハンドル数 %d)", t->nameUtf16,
                                t->count);
            return 0;
        }
    }
}

int DeleteAllHandlesOfType(int type) {
    if (!ValidType(type) || !g_HandleTypes[type].registered) return -1;
    HANDLE_TYPE_RECORD *t = &g_HandleTypes[type];
    DeleteHandlesOfType(type, nullptr);
    LOCK_LIB_CS(&t->lock);
    // Records still kept by their owners stay with the owners; the table goes.
    FreeLibMemory(t->slots);
    FreeLibMemory(t->slotState);
    t->slots = nullptr;
    t->slotState = nullptr;
    t->registered = 0;
    UNLOCK_LIB_CS(&t->lock);
    DeleteLibCriticalSection(&t->lock);
    ZeroTypeKeepingCheck(t);
    return 0;
}

HANDLE_RECORD *GetHandleRecordForUse(int handle, int type) {
    if (handle < 0 || GetHandleType(handle) != type) return nullptr;
    const HANDLE_TYPE_RECORD *t = HandleTableOf(handle);
    if (!t) return nullptr;
    // The record goes out only with no load pending: a loader thread works on it until then. A
    // handle notes the slot of one load only (its latest), and that slot may hold another handle's
    // load by the time it is finished: once the noted load has been finished, a load still pending
    // is one this cannot reach, and the record is not handed out.
    int finished = -1;
    for (;;) {
        int state = 0;
        HANDLE_RECORD *r = HandleSlotRecord(*t, handle, &state);
        if (!r || !(state & HANDLE_SLOT_LOADING)) return r;
        // The noted slot is read under the lock: the load may end by deleting the record.
        HANDLE_RECORD *ended = nullptr;
        const int index = WithLockedRecord(handle, [&ended](HANDLE_RECORD *locked) {
            if (locked->asyncLoadCount != 0) return locked->asyncLoadIndex;
            ended = locked;
            return kNoLoadPending;
        });
        // No load pending under the lock: the loads ended since the slot was read, or the last one
        // ended by deleting the handle and this thread, which holds the lock through that deletion,
        // is its delete callback looking its own handle up (the slot stays marked loading until the
        // record is gone). Either way no loader works on the record: it goes out, as it does to the
        // delete callback of any other deletion.
        if (index == kNoLoadPending) return ended;
        if (index < 0 || index == finished) return nullptr;
        // A failure may be a load that ended meanwhile, its record gone: the slot table tells.
        FinishASyncLoadNow(index);
        finished = index;
    }
}

int ResizeHandleRecord(int handle, int newSize) {
    HANDLE_TYPE_RECORD *t = RegisteredTypeOf(handle);
    if (!t || newSize < static_cast<int>(sizeof(HANDLE_RECORD))) return -1;
    LIB_CS_GUARD(&t->lock);
    HANDLE_RECORD *r = GetHandleRecord(handle);
    if (!r) return -1;
    if (newSize == r->recordSize) return 0;
    HANDLE_RECORD *moved =
        static_cast<HANDLE_RECORD *>(ReallocLibMemory(r, static_cast<size_t>(newSize), __FILE__, __LINE__));
    if (!moved) return -1;
    if (moved != r) {
        StoreSlot(t, GetHandleIndex(handle), moved);
        moved->listNode.record = moved;
        if (moved->listNode.prev) moved->listNode.prev->next = &moved->listNode;
        if (moved->listNode.next) moved->listNode.next->prev = &moved->listNode;
    }
    return 0;
}

int SwapHandleRecords(int a, int b) {
    HANDLE_TYPE_RECORD *t = RegisteredTypeOf(a);
    if (!t || a == b || GetHandleType(a) != GetHandleType(b)) return -1;
    LIB_CS_GUARD(&t->lock);
    HANDLE_RECORD *ra = GetHandleRecord(a), *rb = GetHandleRecord(b);
    if (!ra || !rb || ra->asyncLoadCount != 0 || rb->asyncLoadCount != 0) return -1;
    StoreSlot(t, GetHandleIndex(a), rb);
    StoreSlot(t, GetHandleIndex(b), ra);
    // What belongs to the handle value moves with it; each record keeps its place in the list.
    std::swap(ra->checkValue, rb->checkValue);
    std::swap(ra->handle, rb->handle);
    std::swap(ra->deleteNotify, rb->deleteNotify);
    std::swap(ra->deleteWhenLoaded, rb->deleteWhenLoaded);
    std::swap(ra->loadCompletion, rb->loadCompletion);
    std::swap(ra->loadCompletionUserValue, rb->loadCompletionUserValue);
    ra->listNode.handle = ra->handle;
    rb->listNode.handle = rb->handle;
    return 0;
}

int SetHandleDeleteNotify(int handle, int *notify) {
    return WithLockedRecord(handle, [notify](HANDLE_RECORD *r) {
        r->deleteNotify = notify;
        return 0;
    });
}

int GetHandleASyncState(int handle) {
    const HANDLE_TYPE_RECORD *t = HandleTableOf(handle);
    int state = 0;
    if (!t || !HandleSlotRecord(*t, handle, &state)) return -1;
    return state & HANDLE_SLOT_LOADING ? 1 : 0;
}

int IncrementHandleASyncCount(int handle, int loadIndex) {
    return WithLockedRecord(handle, [&](HANDLE_RECORD *r) {
        SetLoadCount(&g_HandleTypes[GetHandleType(handle)], r, r->asyncLoadCount + 1);
        r->asyncLoadIndex = loadIndex;
        return 0;
    });
}

int QueueHandleASyncLoad(int handle, ASYNC_LOAD_RECORD *record) {
    auto count = [handle](int step) {
        return WithLockedRecord(handle, [handle, step](HANDLE_RECORD *r) {
            SetLoadCount(&g_HandleTypes[GetHandleType(handle)], r, r->asyncLoadCount + step);
            if (step > 0) r->asyncLoadIndex = -1; // none to cancel or finish until it is queued
            return 0;
        });
    };
    if (count(1) != 0) return -1;
    int slot = -1;
    if (QueueASyncLoadData(record, &slot) < 0) {
        count(-1);
        return -1;
    }
    // The record may have run and gone already: its slot is noted only while a load is pending.
    WithLockedRecord(handle, [slot](HANDLE_RECORD *r) {
        if (r->asyncLoadCount > 0) r->asyncLoadIndex = slot;
        return 0;
    });
    return 0;
}

int DecrementHandleASyncCount(int handle) {
    return WithLockedRecord(handle, [&](HANDLE_RECORD *r) {
        HANDLE_TYPE_RECORD *t = &g_HandleTypes[GetHandleType(handle)];
        if (r->asyncLoadCount == 1 && r->deleteWhenLoaded) {
            // Deleted with its loading mark still set: no lookup takes the record on its way out.
            r->asyncLoadCount = 0;
            DeleteLocked(t, handle);
            if (HANDLE_RECORD *kept = GetHandleRecord(handle)) SetLoadCount(t, kept, 0); // its delete callback kept it
            return 0;
        }
        SetLoadCount(t, r, r->asyncLoadCount - 1);
        if (r->asyncLoadCount == 0 && r->loadCompletion) r->loadCompletion(handle, r->loadCompletionUserValue);
        return 0;
    });
}

int EndHandleASyncLoad(int handle, int result, int deleteHandle) {
    return WithLockedRecord(handle, [&](HANDLE_RECORD *r) {
        r->asyncLoadResult = result;
        if (deleteHandle) r->deleteWhenLoaded = 1;
        return DecrementHandleASyncCount(handle);
    });
}

int AwaitHandleLoad(int handle) {
    HANDLE_TYPE_RECORD *t = RegisteredTypeOf(handle);
    if (!t) return -1;
    LOCK_LIB_CS(&t->lock);
    HANDLE_RECORD *r = GetHandleRecord(handle);
    while (r && r->asyncLoadCount != 0) {
        UNLOCK_LIB_CS(&t->lock);
        ServiceMainThreadRequests();
        SleepMilliseconds(1);
        LOCK_LIB_CS(&t->lock);
        r = GetHandleRecord(handle);
    }
    UNLOCK_LIB_CS(&t->lock);
    return r ? 0 : -1;
}
