// ov_read and op_read over a file in memory.
#include "OggDirectDecode.h"

#include <opusfile.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace zvtools {

namespace {

// The cursor that the callbacks of both libraries share. `at` stays within 0 .. bytes->size(),
// because MemRead clamps and MemSeek refuses; the subtraction in MemRead relies on that not to
// wrap.
struct MemoryFile {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

// Follows fread: the result counts whole items, not bytes. With 10 bytes left, size 4 and count 3,
// it copies 10 and returns 2.
size_t MemRead(void *p, size_t size, size_t count, void *s) {
    MemoryFile *m = static_cast<MemoryFile *>(s);
    const size_t n = std::min(size * count, m->bytes->size() - m->at);
    if (n) std::memcpy(p, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}
int MemSeek(void *s, int64_t offset, int whence) {
    MemoryFile *m = static_cast<MemoryFile *>(s);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(m->at) : int64_t(m->bytes->size());
    // The position just behind the last byte is allowed, since seeking to the end is how a library
    // learns the file's length. A refused seek leaves `at` where it was.
    if (base + offset < 0 || base + offset > int64_t(m->bytes->size())) return -1;
    m->at = size_t(base + offset);
    return 0;
}
long MemTell(void *s) { return long(static_cast<MemoryFile *>(s)->at); }
// An item size of 1 makes MemRead's item count a byte count, which gives opusfile its 0 at the
// end.
int OpusMemRead(void *s, unsigned char *p, int n) { return int(MemRead(p, 1, size_t(n), s)); }
int OpusMemSeek(void *s, opus_int64 offset, int whence) { return MemSeek(s, offset, whence); }
opus_int64 OpusMemTell(void *s) { return MemTell(s); }

} // namespace

struct OggDirectDecode::State {
    // The library keeps this member's address as its stream handle, so it has to live as long as
    // the open decoder.
    MemoryFile file;
    bool opus;
    int word;
    bool ok = false;
    OggVorbis_File vf{};
    OggOpusFile *of = nullptr;
    std::vector<uint8_t> pending; // decoded, not handed out by Read yet
};

OggDirectDecode::OggDirectDecode(const std::vector<uint8_t> &file, bool opus, int word) : s_(new State) {
    s_->file = MemoryFile{&file, 0};
    s_->opus = opus;
    s_->word = word;
    if (opus) {
        // No close callback in either branch: the bytes belong to the caller.
        const OpusFileCallbacks cb = {OpusMemRead, OpusMemSeek, OpusMemTell, nullptr};
        s_->of = op_open_callbacks(&s_->file, &cb, nullptr, 0, nullptr);
        s_->ok = s_->of != nullptr;
    } else {
        const ov_callbacks cb = {MemRead, MemSeek, nullptr, MemTell};
        s_->ok = ov_open_callbacks(&s_->file, &s_->vf, nullptr, 0, cb) == 0;
    }
}

// Only a decoder that opened is released, and by the library that opened it.
OggDirectDecode::~OggDirectDecode() {
    if (s_->ok && s_->opus) op_free(s_->of);
    if (s_->ok && !s_->opus) ov_clear(&s_->vf);
}

bool OggDirectDecode::ok() const { return s_->ok; }
int64_t OggDirectDecode::Total() { return s_->opus ? op_pcm_total(s_->of, -1) : ov_pcm_total(&s_->vf, -1); }
int OggDirectDecode::Channels() {
    return s_->opus ? op_head(s_->of, -1)->channel_count : ov_info(&s_->vf, -1)->channels;
}
long OggDirectDecode::Rate() { return s_->opus ? 48000 : ov_info(&s_->vf, -1)->rate; }

void OggDirectDecode::Seek(int64_t sample) {
    // These bytes were decoded before the jump; Read would hand them out ahead of the new
    // position.
    s_->pending.clear();
    if (s_->opus) op_pcm_seek(s_->of, sample);
    else ov_pcm_seek(&s_->vf, sample);
}

long OggDirectDecode::Step(uint8_t *out, int capacity) {
    for (;;) {
        long got;
        if (s_->opus) {
            int link = 0;
            const int r = op_read(s_->of, reinterpret_cast<opus_int16 *>(out), capacity / 2, &link);
            if (r == OP_HOLE) continue;
            // op_read takes its capacity in 16-bit values but returns samples per channel: 960
            // stereo samples are 960 x 2 x 2 = 3,840 bytes. The channel count comes from the link
            // just read, as links may differ.
            got = r > 0 ? long(r) * op_channel_count(s_->of, link) * 2 : r;
        } else {
            int section;
            got = ov_read(&s_->vf, reinterpret_cast<char *>(out), capacity, 0, s_->word, s_->word == 2, &section);
            if (got == OV_HOLE) continue;
        }
        return got;
    }
}

int64_t OggDirectDecode::DecodeInto(uint8_t *out, int64_t capacity) {
    int64_t done = 0;
    long got;
    // The cap of 1 << 20 keeps a large 64-bit remainder within Step's int. The end and an error
    // both stop the loop, and what was decoded so far counts.
    while (done < capacity && (got = Step(out + done, int(std::min<int64_t>(capacity - done, 1 << 20)))) > 0)
        done += got;
    return done;
}

// Decodes whole steps until enough is pending, then cuts. If two steps give 4,096 bytes each,
// Read(5000) returns 5,000 and leaves 3,192 for the next call.
std::vector<uint8_t> OggDirectDecode::Read(size_t bytes) {
    std::vector<uint8_t> &p = s_->pending;
    uint8_t buffer[4096];
    long got;
    while (p.size() < bytes && (got = Step(buffer, int(sizeof buffer))) > 0) p.insert(p.end(), buffer, buffer + got);
    const size_t n = std::min(bytes, p.size());
    std::vector<uint8_t> out(p.begin(), p.begin() + long(n));
    p.erase(p.begin(), p.begin() + long(n));
    return out;
}

std::vector<uint8_t> OggDirectDecode::All() {
    std::vector<uint8_t> out;
    for (;;) {
        const std::vector<uint8_t> more = Read(1 << 20);
        if (more.empty()) return out;
        out.insert(out.end(), more.begin(), more.end());
    }
}

} // namespace zvtools
