// Stream sounds, as far as they exist (MdSoundStream.h).
#include "MdSoundStream.h"

#include "MdSoundBuffer.h"
#include "MdSoundOutput.h"

namespace {

SOUND_HANDLE_DATA *StreamRecord(int handle) {
    HANDLE_RECORD *r = GetHandleType(handle) == HANDLE_TYPE_SOUND ? GetHandleRecord(handle) : nullptr;
    SOUND_HANDLE_DATA *s = reinterpret_cast<SOUND_HANDLE_DATA *>(r);
    return s && s->kind == SOUND_KIND_STREAM ? s : nullptr;
}

} // namespace

int StopStreamSoundHandle(int handle, int mode) {
    if (!g_SoundSystem.initialised || !IsSoundOutputActive()) return -1;
    // A pending load is finished before the type lock is taken: the load may need that lock.
    if (!GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND)) return -1;
    LIB_CS_GUARD(&g_HandleTypes[HANDLE_TYPE_SOUND].lock);
    SOUND_HANDLE_DATA *r = StreamRecord(handle);
    if (!r) return -1;
    if (mode != 0) return 0; // the finishing pass (mode 1) comes with the refill
    SOUND_OUTPUT_BUFFER *b = &r->buffers[0];
    const int playing = IsOutputBufferPlaying(b);
    if (playing < 0) return -1;
    if (playing) {
        StopOutputBuffer(b, 1);
        r->pausedByDeactivation[0] = r->wasPlayingWhenPaused[0] = 0;
    }
    return 0;
}

int IsStreamSoundPlaying(int handle) {
    if (!GetHandleRecordForUse(handle, HANDLE_TYPE_SOUND)) return -1;
    SOUND_HANDLE_DATA *r = StreamRecord(handle);
    if (!r) return -1;
    if (r->pausedByDeactivation[0]) return r->wasPlayingWhenPaused[0] ? 1 : 0;
    return IsOutputBufferPlaying(&r->buffers[0]) != 0 ? 1 : 0;
}

int ReleaseStreamSoundRecord(SOUND_HANDLE_DATA *r) {
    HANDLE_LIST_NODE *node = &r->stream.streamListNode;
    if (node->prev || node->next) {
        LIB_CS_GUARD(&g_SoundSystem.streamListLock);
        UnlinkHandleListNode(node);
    }
    if (r->buffers[0].valid) ReleaseOutputBuffer(&r->buffers[0]);
    r->bufferCount = 0;
    return 0;
}
