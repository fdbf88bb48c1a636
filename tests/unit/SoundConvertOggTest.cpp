// The sound converter's Ogg Vorbis and Opus decoders over files of Debian's oggenc and opusenc
// (made at build time): each must hand out what a straight ov_read / op_read decode of the same
// file gives, through odd-sized reads and seeks; the loop comments; damaged and chained files.
#include "SoundPcmCheck.h"
#include "SoundTestUtil.h"
#include "MdSoundConvertInternal.h"

#include "OggDirectDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

using namespace soundtest;

namespace {

const int64_t kMax = std::numeric_limits<int64_t>::max();

// ov_read / op_read called straight (holes skipped), as a reference of the walk.
class LibraryDecode : public PcmReference {
public:
    // The last argument is the bytes per sample asked of the library. It is 2 unless a caller
    // passes 1, which the tests do for Vorbis only.
    LibraryDecode(const Bytes &file, bool opus, int word = 2) : decode_(file, opus, word) {}
    bool ok() const { return decode_.ok(); }
    int64_t Total() { return decode_.Total(); }
    void Seek(int64_t sample) override { decode_.Seek(sample); }
    Bytes Read(size_t bytes) override { return decode_.Read(bytes); }
    Bytes All() { return decode_.All(); }

private:
    zvtools::OggDirectDecode decode_;
};

// ---- Ogg pages -------------------------------------------------------------------------------------

// The byte ranges of the file's Ogg pages.
std::vector<std::pair<size_t, size_t>> OggPages(const Bytes &file) {
    // Walks from page to page by the lengths the headers state, without checking a CRC. The walk
    // ends at the first place that holds no whole page, so trailing bytes belong to no range.
    std::vector<std::pair<size_t, size_t>> pages;
    size_t at = 0;
    // An Ogg page header has 27 fixed bytes. The size test comes first, which keeps both the
    // comparison and the read of byte 26 inside the file.
    while (at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
        const size_t segments = file[at + 26];
        if (at + 27 + segments > file.size()) break;
        size_t body = 0;
        // The segment table holds one length of 0 to 255 per segment, and their sum is the body. A
        // page at 0 with the two entries 255 and 10 has a body of 265 bytes and ends at 27 + 2 +
        // 265 = 294.
        for (size_t i = 0; i < segments; ++i) body += file[at + 27 + i];
        const size_t end = at + 27 + segments + body;
        if (end > file.size()) break;
        pages.push_back({at, end});
        at = end;
    }
    return pages;
}

// The file without the pages for which `drop` says so.
template <class Drop> Bytes WithoutPages(const Bytes &file, Drop drop) {
    // The kept pages are copied unchanged, with their CRCs and page sequence numbers. A dropped
    // page thus shows as a gap in the numbers, which is how libogg notices a hole.
    const auto pages = OggPages(file);
    Bytes out;
    for (size_t i = 0; i < pages.size(); ++i)
        if (!drop(i, pages.size()))
            out.insert(out.end(), file.begin() + long(pages[i].first), file.begin() + long(pages[i].second));
    return out;
}

// The page CRC of Ogg (polynomial 0x04C11DB7, not reflected, initial value 0).
uint32_t OggCrc(const uint8_t *data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters at the top and is worked off highest bit first. For the single byte
        // 0x01 the register starts at 0x01000000, seven shifts make it 0x80000000, and the eighth
        // shifts that bit out and leaves 0x04C11DB7.
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The file with the granule position of its last page set to `granule` (the CRC made anew).
Bytes WithLastGranule(const Bytes &file, uint64_t granule) {
    const auto pages = OggPages(file);
    Bytes out = file;
    if (pages.empty()) return out;
    uint8_t *page = &out[pages.back().first];
    // The granule position is 8 bytes at offset 6, lowest byte first. For 1 << 50 only page[12] is
    // non-zero: it takes bits 48 to 55 and becomes 4.
    for (int i = 0; i < 8; ++i) page[6 + i] = uint8_t(granule >> (8 * i));
    // Ogg computes the CRC over the page with the CRC field itself at zero, so this must come
    // before OggCrc, and the new granule must already be in place.
    std::memset(page + 22, 0, 4);
    const uint32_t crc = OggCrc(page, pages.back().second - pages.back().first);
    for (int i = 0; i < 4; ++i) page[22 + i] = uint8_t(crc >> (8 * i));
    return out;
}

// sampleBytes is the setting given to the converter, not always the size that comes out: the Opus
// row with 1 still expects 2 bytes a sample.
struct OggCase {
    const char *file;
    bool opus;
    int sampleBytes;
    int channels;
    long rate;
};

const OggCase kOggFiles[] = {
    {"vorbis-stereo.ogg", false, 2, 2, 44100}, {"vorbis-stereo.ogg", false, 1, 2, 44100},
    {"vorbis-mono.ogg", false, 2, 1, 22050},   {"vorbis-mono.ogg", false, 1, 1, 22050},
    {"opus-stereo.opus", true, 2, 2, 48000},   {"opus-mono.opus", true, 2, 1, 48000},
    {"opus-mono.opus", true, 1, 1, 48000}, // the 8-bit setting is for Vorbis only
};

TEST(SoundConvertOgg, FilesDecodeLikeTheLibraries) {
    for (const OggCase &k : kOggFiles) {
        SCOPED_TRACE(std::string(k.file) + (k.sampleBytes == 1 ? ", 8-bit setting" : ""));
        Bytes file;
        if (!LoadSoundData(k.file, &file)) continue;
        const int word = k.opus ? 2 : k.sampleBytes;
        LibraryDecode whole(file, k.opus, word);
        ASSERT_TRUE(whole.ok());
        const Bytes expected = whole.All();
        const int64_t total = whole.Total();
        const int align = k.channels * word;
        // Total() counts samples per channel, so the byte size is that times the frame size:
        // 44,100 samples of 16-bit stereo are 176,400 bytes. The assert stops here if the
        // reference disagrees with itself, as the comparisons below would then prove nothing.
        ASSERT_EQ(int64_t(expected.size()), total * align) << "the library decodes the stated length";

        MemoryConverter c(file, 0, k.sampleBytes);
        ASSERT_TRUE(c.Opened());
        EXPECT_EQ(c->method, k.opus ? SOUND_CONVERT_OPUS : SOUND_CONVERT_VORBIS);
        const SOUND_WAVE_FORMAT &f = c->outFormat;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.channels, k.channels);
        EXPECT_EQ(long(f.samplesPerSec), k.rate) << "Opus always at 48,000 Hz";
        EXPECT_EQ(f.bitsPerSample, 8 * word);
        EXPECT_EQ(f.blockAlign, align);
        EXPECT_EQ(f.avgBytesPerSec, uint32_t(align * k.rate));
        EXPECT_EQ(f.extraSize, 0);
        EXPECT_EQ(c->blockSize, 4096);
        EXPECT_EQ(GetConvertedSize(c.get()), total * align);

        EXPECT_TRUE(c.Whole() == expected) << "the whole conversion of a fresh converter";

        MemoryConverter walked(file, 0, k.sampleBytes);
        ASSERT_TRUE(walked.Opened());
        LibraryDecode ref(file, k.opus, word);
        ExpectSameWalk(walked.get(), ref, total);
        // The walk leaves the reference wherever its last step ended, so it goes back to 0. The
        // converter gets no seek: Whole() must return to the start by itself. The one extra byte
        // asked for would show a reference that yields more than before.
        ref.Seek(0);
        EXPECT_TRUE(walked.Whole() == ref.Read(expected.size() + 1)) << "the whole conversion after the walk";
    }
}

TEST(SoundConvertOgg, LoopAreaFromTheComments) {
    struct Case {
        const char *file;
        int64_t start, end; // end -2: the total sample count
    } cases[] = {
        {"vorbis-stereo.ogg", 44100, 132300}, // LOOPSTART=44100, LOOPLENGTH=88200
        {"vorbis-mono.ogg", 1000, -2},        // LOOPSTART=1000 alone
        {"vorbis-lowercase.ogg", -1, -1},     // loopstart=, looplength=
        {"opus-stereo.opus", -1, -1},         // Opus answers no loop
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        Bytes file;
        if (!LoadSoundData(k.file, &file)) continue;
        MemoryConverter c(file);
        ASSERT_TRUE(c.Opened());
        const int64_t end = k.end == -2 ? GetConvertedSize(c.get()) / c->outFormat.blockAlign : k.end;
        int64_t start = 0, stop = 0;
        EXPECT_EQ(GetConverterLoopArea(c.get(), &start, &stop), k.start >= 0 ? 0 : -1);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(stop, end);
    }
}

// Runs the two tag functions without a file. In "the later tag wins", LOOPSTART=5 replaces 1 and
// with length 9 the loop ends at 14. In "start + length overflows", the sum passes the 64-bit
// limit, and the known total of 500,000 holds both start and end.
TEST(SoundConvertOgg, LoopTagRules) {
    struct Case {
        const char *name;
        std::vector<std::string> comments;
        // A total of -1 means unknown: nothing clamps the end, and a start without a length has no
        // end to run to, so it gives no loop.
        int64_t total;
        int64_t start, end; // -1, -1: no loop area
    } cases[] = {
        {"start and length", {"LOOPSTART=44100", "LOOPLENGTH=88200"}, 1000000, 44100, 132300},
        {"start alone: to the end", {"LOOPSTART=1000"}, 500000, 1000, 500000},
        {"length alone: from 0", {"LOOPLENGTH=5000"}, 500000, 0, 5000},
        {"length 0: to the end", {"LOOPSTART=10", "LOOPLENGTH=0"}, 500000, 10, 500000},
        {"lower case", {"loopstart=10", "looplength=20"}, 500000, -1, -1},
        {"negative start", {"LOOPSTART=-5"}, 500000, -1, -1},
        {"negative start, length", {"LOOPSTART=-5", "LOOPLENGTH=70"}, 500000, 0, 70},
        {"no comments", {}, 500000, -1, -1},
        {"other comments", {"TITLE=x", "LOOP=1", "LOOPSTART", "ARTIST=LOOPSTART=5"}, 500000, -1, -1},
        {"white space, sign and a tail", {"LOOPSTART= \t+300abc", "LOOPLENGTH=\n40 s"}, 500000, 300, 340},
        {"no digits reads 0", {"LOOPSTART=x"}, 500000, 0, 500000},
        {"the later tag wins", {"LOOPSTART=1", "LOOPLENGTH=9", "LOOPSTART=5"}, 500000, 5, 14},
        {"start + length overflows", {"LOOPSTART=9223372036854775800", "LOOPLENGTH=100"}, 500000, 500000, 500000},
        {"overflow, total unknown", {"LOOPSTART=9223372036854775800", "LOOPLENGTH=100"}, -1, 9223372036854775800,
         kMax},
        {"digits beyond 64 bits saturate", {"LOOPLENGTH=99999999999999999999999"}, -1, 0, kMax},
        {"end clamped to the total", {"LOOPSTART=400", "LOOPLENGTH=1000"}, 1000, 400, 1000},
        {"start beyond the total", {"LOOPSTART=5000"}, 1000, 1000, 1000},
        {"start alone, total unknown", {"LOOPSTART=7"}, -1, -1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<const char *> texts;
        std::vector<int> lengths;
        for (const std::string &s : k.comments) {
            texts.push_back(s.c_str());
            lengths.push_back(int(s.size()));
        }
        // None of the four is set here, so the comparisons rely on the two calls writing every
        // output, with -1 for both ends when there is no loop.
        int64_t loopStart, loopLength, start, end;
        ReadLoopTags(texts.data(), lengths.data(), int(texts.size()), &loopStart, &loopLength);
        EXPECT_EQ(ResolveLoopTags(loopStart, loopLength, k.total, &start, &end), k.start >= 0);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(end, k.end);
    }
    // A comment is read only as far as its length.
    const char *cut = "LOOPSTART=12345";
    // "LOOPSTART=" takes 10 characters, so a length of 12 leaves only the digits "12"; a reader
    // that ran on to the terminator would get 12345.
    const int length = 12;
    int64_t loopStart, loopLength;
    ReadLoopTags(&cut, &length, 1, &loopStart, &loopLength);
    EXPECT_EQ(loopStart, 12);
}

// The layer's own decoders by their bits, the system's disabled (they may open either file); then a
// negative mask that leaves only the media reader on: natively nothing opens, on Windows the media
// reader decodes the file or refuses it, as the system's codecs have it. (Opened and closed at once,
// so the reader is closed right after its seek to the start.)
TEST(SoundConvertOgg, DecoderDisableBits) {
    Bytes vorbis, opus;
    if (!LoadSoundData("vorbis-mono.ogg", &vorbis) || !LoadSoundData("opus-mono.opus", &opus)) return;
    struct Case {
        // A set bit switches a decoder off: 0x02 is Vorbis, 0x04 is Opus. Negative values follow
        // the same rule: -3 has every bit set but 0x02, so only Vorbis is left.
        int bits;
        bool vorbisOpens, opusOpens;
    } cases[] = {{0, true, true},
                 {0x02 | kPlatformDecoderBits, false, true},
                 {0x04 | kPlatformDecoderBits, true, false},
                 {-3, true, false},
                 {0x7F, false, false}};
    for (const Case &k : cases) {
        EXPECT_EQ(MemoryConverter(vorbis, k.bits).Opened(), k.vorbisOpens) << "Vorbis, bits " << k.bits;
        EXPECT_EQ(MemoryConverter(opus, k.bits).Opened(), k.opusOpens) << "Opus, bits " << k.bits;
    }
    for (const Bytes *file : {&vorbis, &opus}) {
        // -0x41 is the complement of 0x40, so 0x40 is the single bit left clear.
        MemoryConverter onlyMediaReader(*file, -0x41);
#ifdef _WIN32
        if (onlyMediaReader.Opened()) { EXPECT_EQ(onlyMediaReader->method, SOUND_CONVERT_MEDIA_FOUNDATION); }
#else
        EXPECT_FALSE(onlyMediaReader.Opened());
#endif
    }
}

TEST(SoundConvertOgg, HolesAreSkipped) {
    for (const char *name : {"vorbis-stereo.ogg", "opus-stereo.opus"}) {
        Bytes file;
        if (!LoadSoundData(name, &file)) continue;
        const bool opus = std::strstr(name, ".opus") != nullptr;
        const size_t pages = OggPages(file).size();
        // With at least 9 pages the middle one is page 4 or later, and page 6 exists for the
        // second pattern. Both damages therefore remove something and leave the front of the file,
        // where the headers are, alone.
        ASSERT_GT(pages, 8u) << name;
        struct Damage {
            const char *what;
            std::function<bool(size_t, size_t)> drop;
            // This is a divisor: for 600,000 intact bytes, 2 asks for more than 300,000 and 3 for
            // more than 200,000.
            size_t leastPart; // of the intact decode: far more than the part before the first hole
        } damages[] = {
            {"one page lost in the middle", [](size_t i, size_t n) { return i == n / 2; }, 2},
            {"every third page lost", [](size_t i, size_t) { return i > 3 && i % 3 == 0; }, 3},
        };
        MemoryConverter intact(file);
        ASSERT_TRUE(intact.Opened());
        const size_t intactBytes = intact.Whole().size();
        for (const Damage &d : damages) {
            SCOPED_TRACE(std::string(name) + ": " + d.what);
            const Bytes damaged = WithoutPages(file, d.drop);
            LibraryDecode ref(damaged, opus);
            ASSERT_TRUE(ref.ok());
            const Bytes expected = ref.All();
            MemoryConverter c(damaged);
            ASSERT_TRUE(c.Opened());
            const Bytes got = c.Whole();
            EXPECT_GT(got.size(), intactBytes / d.leastPart) << "decoding goes on after the hole";
            EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
        }
    }
}

TEST(SoundConvertOgg, DamagedFilesDecodeToTheirValidPrefix) {
    for (const char *name : {"vorbis-mono.ogg", "opus-mono.opus"}) {
        Bytes file;
        if (!LoadSoundData(name, &file)) continue;
        const bool opus = std::strstr(name, ".opus") != nullptr;
        // The last cut takes a single byte, which is enough to leave the final page incomplete. A
        // file of 90,000 bytes is cut at 30,000, 45,077 and 89,999.
        for (size_t cut : {file.size() / 3, file.size() / 2 + 77, file.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            const Bytes part(file.begin(), file.begin() + long(cut));
            LibraryDecode ref(part, opus);
            // A reference that cannot open the part counts as no sound, the same as one that opens
            // and yields nothing.
            const Bytes expected = ref.ok() ? ref.All() : Bytes();
            MemoryConverter c(part, kPlatformDecoderBits); // the system's may read what libvorbis refuses
            // Opened when the library gets sound from it (a cut in the first pages leaves none).
            ASSERT_EQ(c.Opened(), !expected.empty());
            if (expected.empty()) continue;
            EXPECT_TRUE(c.Whole() == expected);
        }
    }
}

TEST(SoundConvertOgg, AStatedLengthBeyondTheDataDoesNotDriveTheMemory) {
    for (const char *name : {"vorbis-mono.ogg", "opus-mono.opus"}) {
        SCOPED_TRACE(name);
        Bytes file;
        if (!LoadSoundData(name, &file)) continue;
        const bool opus = std::strstr(name, ".opus") != nullptr;
        const Bytes damaged = WithLastGranule(file, uint64_t(1) << 50);
        LibraryDecode ref(damaged, opus);
        ASSERT_TRUE(ref.ok());
        const Bytes expected = ref.All();
        MemoryConverter c(damaged);
        ASSERT_TRUE(c.Opened());
        // 2^50 samples of 16-bit mono are 2^51 bytes, so the bound leaves room for the pre-skip
        // that Opus takes off. A buffer of the stated size could not be had, so Whole() has to go
        // by what is really decoded.
        EXPECT_GT(GetConvertedSize(c.get()), int64_t(1) << 50) << "the length the file states";
        EXPECT_TRUE(c.Whole() == expected) << "what decodes, in memory that grew with it";
    }
}

TEST(SoundConvertOgg, ChainedOpusOfAnotherChannelCountEndsTheData) {
    Bytes mono, stereo;
    if (!LoadSoundData("opus-mono.opus", &mono) || !LoadSoundData("opus-stereo.opus", &stereo)) return;
    const Bytes monoPcm = LibraryDecode(mono, true).All();
    const Bytes stereoPcm = LibraryDecode(stereo, true).All();
    struct Case {
        const char *name;
        const Bytes &first, &second;
        const Bytes &firstPcm;
        int channels;
    } cases[] = {{"mono, then stereo", mono, stereo, monoPcm, 1}, {"stereo, then mono", stereo, mono, stereoPcm, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes chained = k.first;
        // Chaining in Ogg is plain concatenation: the second link starts with its own header
        // pages.
        chained.insert(chained.end(), k.second.begin(), k.second.end());
        MemoryConverter c(chained);
        ASSERT_TRUE(c.Opened());
        EXPECT_EQ(c->outFormat.channels, k.channels);
        EXPECT_GT(GetConvertedSize(c.get()), int64_t(k.firstPcm.size())) << "the stated length counts both links";
        // The format handed out at opening holds one channel count for all the data. Samples of
        // the second link would not fit its frame size, so the data ends at the join.
        EXPECT_TRUE(c.Whole() == k.firstPcm) << "only the first link, none of the other channel count";
    }
}

} // namespace
