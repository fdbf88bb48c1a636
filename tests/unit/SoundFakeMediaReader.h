// A media reader of the tests, in place of the system's (g_SoundMediaReader): scripted samples of
// 16-bit stereo at 44,100 Hz, counted unknowns for the byte stream's results and attribute store,
// and a hook for the callbacks. For the media-reader decoder's tests and fuzz target.
#pragma once

#include "MdSoundConvertPlatformInternal.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace soundtest {

// An unknown with a true reference count (attribute stores and asynchronous results).
struct FakeUnknown final : MD_IUnknown {
    std::atomic<int> references{1};
    MD_IUnknown *callback = nullptr;
    static inline std::atomic<int> live{0};
    FakeUnknown() { ++live; }
    ~FakeUnknown() { --live; }
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override {
        const int n = --references;
        if (n == 0) delete this;
        return n;
    }
};

// One scripted sample of the reader.
struct Script {
    uint32_t flags;
    int64_t time; // 100 ns
    std::vector<uint8_t> bytes;
};

struct FakeReader {
    std::vector<Script> samples;
    size_t next = 0;
    int failReadAt = -1; // the read of this index fails once
    int opens = 0, reads = 0;
    std::vector<int64_t> positions;
    bool moved = false;       // a position was set and no sample read since
    int closesAfterMove = 0;  // readers closed so
    SOUND_WAVE_FORMAT format{1, 2, 44100, 176400, 4, 16, 0};
    SOUND_WAVE_FORMAT changedFormat{1, 1, 8000, 16000, 2, 16, 0};
    std::function<void(MD_IUnknown *)> invoke; // what InvokeCallback does with a result
    std::vector<MD_IUnknown *> invoked;
    // Run at the start of each open and each read (with the index of the sample it would give): a
    // test blocks the call there, as a system's reader can block for good.
    std::function<void()> onOpen;
    std::function<void(size_t next)> onRead;
    MD_IUnknown *byteStream = nullptr; // the last open's
};
inline FakeReader g_reader;
// Readers closed, counted apart from g_reader: a reader given up is closed on its own thread.
inline std::atomic<int> g_readerCloses{0};

inline int64_t TimeOfByte(int64_t byte) { return byte * 10000000 / 176400; }

inline const SOUND_MEDIA_READER_FUNCS kFakeReader = {
    [] { return 0; },
    [](MD_IUnknown **out) -> MD_HRESULT {
        *out = new FakeUnknown;
        return MD_S_OK;
    },
    [](MD_IUnknown *callback, MD_IUnknown *, MD_IUnknown **out) -> MD_HRESULT {
        auto *r = new FakeUnknown;
        r->callback = callback;
        *out = r;
        return MD_S_OK;
    },
    [](MD_IUnknown *result) -> MD_HRESULT {
        g_reader.invoked.push_back(result);
        if (g_reader.invoke) g_reader.invoke(result);
        return MD_S_OK;
    },
    [](MD_IUnknown *byteStream, SOUND_WAVE_FORMAT *format) -> SOUND_MEDIA_READER * {
        g_reader.byteStream = byteStream;
        if (g_reader.onOpen) g_reader.onOpen();
        ++g_reader.opens;
        g_reader.next = 0;
        *format = g_reader.format;
        return reinterpret_cast<SOUND_MEDIA_READER *>(&g_reader);
    },
    [](SOUND_MEDIA_READER *, SOUND_MEDIA_SAMPLE *out) {
        if (g_reader.onRead) g_reader.onRead(g_reader.next);
        ++g_reader.reads;
        g_reader.moved = false;
        *out = SOUND_MEDIA_SAMPLE{};
        if (int(g_reader.next) == g_reader.failReadAt) {
            g_reader.failReadAt = -1;
            return -1;
        }
        if (g_reader.next >= g_reader.samples.size()) {
            out->flags = SOUND_MEDIA_SAMPLE_END_OF_STREAM;
            return 0;
        }
        const Script &s = g_reader.samples[g_reader.next++];
        out->flags = s.flags;
        out->time = s.time;
        // The bytes in a block of their own, so that a read past them is an error under ASan.
        uint8_t *copy = new uint8_t[s.bytes.size() + 1];
        if (!s.bytes.empty()) std::memcpy(copy, s.bytes.data(), s.bytes.size());
        out->data = copy;
        out->bytes = uint32_t(s.bytes.size());
        out->handle = copy;
        return 0;
    },
    [](SOUND_MEDIA_SAMPLE *s) {
        delete[] static_cast<uint8_t *>(s->handle);
        *s = SOUND_MEDIA_SAMPLE{};
    },
    [](SOUND_MEDIA_READER *, SOUND_WAVE_FORMAT *format) {
        *format = g_reader.changedFormat;
        return 0;
    },
    [](SOUND_MEDIA_READER *, int64_t time) {
        g_reader.positions.push_back(time);
        g_reader.moved = true;
        // From the sample that holds the time on.
        g_reader.next = 0;
        while (g_reader.next + 1 < g_reader.samples.size() && g_reader.samples[g_reader.next + 1].time <= time)
            ++g_reader.next;
        return 0;
    },
    [](SOUND_MEDIA_READER *, int64_t *duration) {
        *duration = 2 * 10000000;
        return 0;
    },
    [](SOUND_MEDIA_READER *) {
        ++g_readerCloses;
        if (g_reader.moved) ++g_reader.closesAfterMove;
        g_reader.moved = false;
    },
};

} // namespace soundtest
