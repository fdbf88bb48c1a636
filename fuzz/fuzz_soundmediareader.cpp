// The media-reader decoder and its byte stream over arbitrary input, with the media reader of the
// tests in place of the system's. The first byte chooses the half:
//  - even: a sequence of byte-stream calls (read, begin and end a read with the right or a foreign
//    result, seek from either origin or a wrong one, position and end queries, close) over a memory
//    source of the input's bytes;
//  - odd: scripted samples (flags, times and lengths from the input) decoded whole and in pieces
//    with seeks.
//
// Checked: a call the stream refuses changes nothing; the position stays what the source says and
// within it; reads copy the source's bytes and never more than asked; a pending read keeps the
// source to itself; the decoder hands out whole frames of the bytes it was given, no more, and
// refuses (-1) or ends early rather than reading past a sample; nothing is left allocated.
//
// Seeds: fuzz/corpus/fuzz_soundmediareader, call sequences and sample scripts written by hand.
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundMFByteStream.h"
#include "../tests/unit/SoundFakeMediaReader.h"
#include "MdSoundSystemCall.h"
#include "../tests/unit/OutcomeWait.h"

#include <cstdint>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Input {
    const uint8_t *p;
    size_t left;
    uint32_t Next(uint32_t range) {
        if (left == 0 || range == 0) return 0;
        --left;
        return *p++ % range;
    }
    uint32_t Word() { return Next(256) | Next(256) << 8; }
};

void ByteStreamCalls(Input in, const std::vector<uint8_t> &source) {
    std::vector<uint8_t> image = source;
    MEMORY_STREAM *memory = OpenMemoryStream(image.empty() ? nullptr : image.data(), image.size());
    if (!memory) return;
    const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    MD_SoundConvertMFByteStream *s = CreateSoundConvertMFByteStream(&set, uint32_t(image.size()), 0);
    soundtest::FakeUnknown foreign;
    MD_IUnknown *pending = nullptr;
    uint64_t position = 0;
    for (int step = 0; step < 64 && in.left > 0; ++step) {
        const uint32_t op = in.Next(8);
        const uint32_t n = in.Word() % 600;
        std::vector<uint8_t> buffer(n);
        MD_ULONG read = 0;
        switch (op) {
        case 0: {
            const MD_HRESULT hr = s->Read(buffer.data(), n, &read);
            if (pending) {
                Check(hr == MD_E_FAIL);
                break;
            }
            Check(hr == MD_S_OK && read <= n && position + read <= image.size());
            Check(read == 0 || std::memcmp(buffer.data(), image.data() + position, read) == 0);
            position += read;
            break;
        }
        case 1: {
            soundtest::g_reader.invoked.clear();
            const MD_HRESULT hr = s->BeginRead(nullptr, 0, nullptr, nullptr);
            Check(pending ? hr == MD_E_FAIL : hr == MD_S_OK);
            if (!pending) {
                // The result the stream made is the one it hands to the callback; without the reader
                // thread it is only pending.
                pending = reinterpret_cast<MD_IUnknown *>(1);
            }
            break;
        }
        case 2: {
            const MD_HRESULT hr = s->EndRead(&foreign, &read);
            Check(hr == MD_E_FAIL && s->ReadPending() == (pending != nullptr));
            break;
        }
        case 3: {
            const int32_t origin = int32_t(in.Next(3));
            const int64_t offset = int64_t(n) - 300;
            uint64_t current = 7;
            const MD_HRESULT hr = s->Seek(origin, offset, 0, &current);
            if (origin == 2) {
                Check(hr == MD_E_INVALIDARG);
            } else if (pending) {
                Check(hr == MD_E_FAIL && current == 7);
            } else {
                Check(hr == MD_S_OK);
                position = current;
            }
            break;
        }
        default: {
            uint64_t at = 0;
            int32_t end = -1;
            Check(s->GetCurrentPosition(&at) == MD_S_OK && at == position);
            Check(s->IsEndOfStream(&end) == MD_S_OK && end == (position >= image.size() ? 1 : 0));
            Check(position <= image.size());
            break;
        }
        }
    }
    Check(s->Close() == MD_S_OK && s->Close() == MD_S_OK);
    s->Release();
    GetMemoryStreamFuncs()->Close(memory);
}

void DecodeSamples(Input in) {
    soundtest::g_reader = soundtest::FakeReader{};
    const uint32_t count = in.Next(12);
    int64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t flags = in.Next(4) == 0 ? uint32_t(SOUND_MEDIA_SAMPLE_TYPE_CHANGED) : 0u;
        const int64_t jitter = int64_t(in.Next(64)) - 32;
        const size_t bytes = in.Word() % 9000;
        soundtest::g_reader.samples.push_back({flags, soundtest::TimeOfByte(at) + jitter, std::vector<uint8_t>(bytes, 0x55)});
        at += int64_t(bytes);
    }
    soundtest::g_reader.failReadAt = int(in.Next(16)) - 4;
    const int allocations = GetLibAllocCount();
    uint8_t dummy[16] = {};
    MEMORY_STREAM *memory = OpenMemoryStream(dummy, sizeof dummy);
    const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    SOUND_CONVERT c;
    if (OpenSoundConverter(&c, &set, 0x7F & ~SOUND_DECODER_NO_MEDIA_FOUNDATION, 2, 0) == 0) {
        const int64_t align = c.outFormat.blockAlign;
        std::vector<uint8_t> piece(20000);
        for (int step = 0; step < 16 && in.left > 0; ++step) {
            if (in.Next(4) == 0) Check(SeekSoundConverter(&c, int64_t(in.Word())) == 0);
            const uint32_t want = in.Word() % 20000;
            const int32_t got = ReadSoundConverter(&c, piece.data(), want);
            Check(got >= 0 && uint32_t(got) <= want);
            // A block holds whole frames.
            Check(c.blockValid >= 0 && c.blockRead + c.blockValid <= c.blockSize &&
                  (c.blockRead + c.blockValid) % align == 0);
        }
        Check(CloseSoundConverter(&c) == 0);
    }
    GetMemoryStreamFuncs()->Close(memory);
    Check(GetLibAllocCount() == allocations);
}

} // namespace

// A call into the system's sound decoders (the tests' stand-ins, or natively the graph manager that
// is not there) is given up only when it hangs: no refusal that a busy machine's bound made counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetSoundSystemCallBound(int(zvwait::kOutcomeCapMs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    g_SoundMediaReader = &soundtest::kFakeReader;
    Input in{data + 1, size - 1};
    if (data[0] % 2 == 0) ByteStreamCalls(in, std::vector<uint8_t>(data + 1, data + size));
    else DecodeSamples(in);
    return 0;
}
