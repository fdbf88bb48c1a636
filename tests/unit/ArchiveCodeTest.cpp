// The archive coders: LZ and Huffman tokens built by hand, malformed streams, round trips through
// the packer's encoders, CRC-32 against zlib, base64 blocks, keys and the cipher.
#include "MdArchiveFormat.h"

#include "KiroCode.h"
#include "MdFileInternal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// An LZ stream from its body: header with the given decoded size and escape byte.
Bytes LzStream(uint32_t decodedSize, uint8_t escape, const Bytes &body) {
    Bytes s(9 + body.size());
    const uint32_t total = uint32_t(s.size());
    for (int i = 0; i < 4; ++i) s[i] = uint8_t(decodedSize >> (8 * i));
    for (int i = 0; i < 4; ++i) s[4 + i] = uint8_t(total >> (8 * i));
    s[8] = escape;
    std::copy(body.begin(), body.end(), s.begin() + 9);
    return s;
}

Bytes DecodeLz(const Bytes &stream, int64_t *result, size_t cap = 1 << 16) {
    Bytes out(cap);
    *result = DecodeLibLz(stream.data(), stream.size(), out.data(), out.size());
    out.resize(*result < 0 ? 0 : size_t(*result));
    return out;
}

// Bytes from a text of '0' and '1' (most significant bit of each byte first; spaces ignored),
// zero-padded to a whole byte.
Bytes Bits(const std::string &text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng() % unsigned(alphabet));
    return b;
}

} // namespace

// ---- LZ tokens ---------------------------------------------------------------------------------

struct LzCase {
    const char *name;
    uint8_t escape;
    Bytes body;
    std::string expected;
};

TEST(ArchiveLz, HandBuiltTokens) {
    const LzCase cases[] = {
        {"empty body", 0x10, {}, ""},
        {"literals", 0x10, {'a', 'b', 'c'}, "abc"},
        {"escape escape is one escape byte", 'x', {'a', 'x', 'x', 'b'}, "axb"},
        // c = 0: length 0 + 4, one distance byte (value 2 → distance 3); C = 0 < E.
        {"match, code below the escape", 0x80, {'a', 'b', 'c', 0x80, 0x00, 0x02}, "abcabca"},
        // c = 0x80 (length 16 + 4 = 20), C = 0x81 because the escape 0x10 lies below.
        {"match, code above the escape", 0x10, {'a', 0x10, 0x81, 0x00}, std::string(21, 'a')},
        // c = 6 << 3: length 6 + 4 = 10 at distance 1.
        {"length 10 at distance 1 repeats the last byte", 0xFF, {'z', 0xFF, 6 << 3, 0x00},
         std::string(11, 'z')},
        // c = 4 | 1: extension byte 1 → length 32 + 4 = 36, two distance bytes (0x0001 → 2).
        {"extended length, two distance bytes", 0xFF, {'a', 'b', 0xFF, 0x05, 0x01, 0x01, 0x00},
         "ab" + Repeat("ab", 18)},
        // c = 2: three distance bytes, value 0x000002 → distance 3.
        {"three distance bytes", 0xFF, {'x', 'y', 'z', 0xFF, 0x02, 0x02, 0x00, 0x00},
         "xyzxyzx"},
        // The escape value itself is skipped: with E = 8, code byte 9 means c = 8 (length 1 + 4).
        {"code byte one above the escape", 0x08, {'q', 0x08, 0x09, 0x00}, "qqqqqq"},
        // c = 4 (code byte below E = 9): an extension byte (0) follows the code.
        {"extension byte with code below the escape", 0x09, {'k', 0x09, 0x04, 0x00, 0x00},
         "kkkkk"},
    };
    for (const LzCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = LzStream(uint32_t(c.expected.size()), c.escape, c.body);
        int64_t result;
        const Bytes out = DecodeLz(stream, &result);
        EXPECT_EQ(result, int64_t(c.expected.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
        EXPECT_EQ(DecodeLibLz(stream.data(), stream.size(), nullptr, 0),
                  int64_t(c.expected.size()));
    }
}

TEST(ArchiveLz, MalformedStreamsAreRefused) {
    struct Bad {
        const char *name;
        uint32_t decodedSize;
        uint8_t escape;
        Bytes body;
    } cases[] = {
        {"distance before the start", 5, 0xFF, {'a', 0xFF, 0x00, 0x01}},
        {"distance size code 3", 8, 0xFF, {'a', 0xFF, 0x03, 0x00}},
        {"escape at the end", 2, 0xFF, {'a', 0xFF}},
        {"match cut short", 8, 0xFF, {'a', 0xFF, 0x01, 0x00}},
        {"extension byte missing", 40, 0xFF, {'a', 0xFF, 0x04}},
        {"more output than the header says", 2, 0xFF, {'a', 'b', 'c'}},
        {"match beyond the decoded size", 3, 0xFF, {'a', 0xFF, 0x00, 0x00}},
        {"less output than the header says", 9, 0xFF, {'a', 'b'}},
        {"escape pair beyond the decoded size", 1, 0xFF, {'a', 0xFF, 0xFF}},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t result;
        DecodeLz(LzStream(c.decodedSize, c.escape, c.body), &result);
        EXPECT_EQ(result, -1);
    }

    // Sizes that disagree with the buffers.
    Bytes ok = LzStream(3, 0xFF, {'a', 'b', 'c'});
    Bytes out(3);
    EXPECT_EQ(DecodeLibLz(ok.data(), ok.size(), out.data(), 2), -1) << "output too small";
    EXPECT_EQ(DecodeLibLz(ok.data(), ok.size() - 1, out.data(), 3), -1) << "input cut";
    EXPECT_EQ(DecodeLibLz(ok.data(), 8, nullptr, 0), -1) << "header cut";
    Bytes lying = ok;
    lying[4] = 5; // stream size below the header
    EXPECT_EQ(DecodeLibLz(lying.data(), lying.size(), out.data(), 3), -1);
}

// ---- Huffman codes -----------------------------------------------------------------------------

TEST(ArchiveHuffman, EqualWeightsGiveEightBitCodes) {
    // Decoded size 2, coded size 197 (8-bit field), weight 1 for every symbol.
    const std::string header = "000001 10  000111 11000101  000 0 01" + Repeat("000 0 00", 255);
    Bytes stream = Bits(header);
    ASSERT_EQ(stream.size(), 195u);
    // With equal weights the code of a symbol is its 8 bits, highest first; the payload is read
    // lowest bit first, so each byte holds the symbol's bits reversed.
    stream.push_back(0x82); // 'A' = 01000001
    stream.push_back(0x42); // 'B' = 01000010
    ASSERT_EQ(stream.size(), 197u);
    Bytes out(2);
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), out.size()), 2);
    EXPECT_EQ(out, (Bytes{'A', 'B'}));
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), nullptr, 0), 2);

    LIB_HUFFMAN_TREE tree;
    uint16_t weights[256];
    for (auto &w : weights) w = 7;
    BuildLibHuffmanTree(weights, &tree);
    for (int s = 0; s < 256; s += 37) {
        int node = LIB_HUFFMAN_ROOT, depth = 0;
        for (int bit = 7; node >= 256; --bit, ++depth) node = tree.child[node - 256][(s >> bit) & 1];
        EXPECT_EQ(node, s);
        EXPECT_EQ(depth, 8);
    }
}

TEST(ArchiveHuffman, TiesTakeTheLowerNodeFirst) {
    // Weights: symbol 1 → 1, symbol 2 → 1, the rest 0. The zeros join into one subtree Z of
    // weight 0; Z and symbol 1 (the lower number of the two weights 1) form X; then symbol 2 and
    // X form the root, symbol 2 on bit 0. Codes: symbol 2 = "0", symbol 1 = "11", Z = "10...".
    const std::string weights = "000 0 00" "000 0 01" "000 0 00" "000 1 01" + Repeat("000 0 00", 252);
    Bytes stream = Bits("000001 11  000111 11000100 " + weights);
    ASSERT_EQ(stream.size(), 195u);
    stream.push_back(0x06); // 2, 1, 2 → bits 0, 1 1, 0 (first bit lowest)
    Bytes out(3);
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), out.size()), 3);
    EXPECT_EQ(out, (Bytes{2, 1, 2}));

    // The payload ends inside a code: decoded size 4, but after symbol 1 ("11") the bits
    // "10" lead into the zero subtree, whose codes need more bits than the payload has.
    Bytes longer = Bits("000010 100  000111 11000100 " + weights);
    longer.push_back(0x07);
    Bytes four(4);
    EXPECT_EQ(DecodeLibHuffman(longer.data(), longer.size(), four.data(), 4), -1);
}

TEST(ArchiveHuffman, HeadersThatDisagreeAreRefused) {
    Bytes data(100, 'x');
    Bytes stream;
    EncodeLibHuffman(data.data(), data.size(), stream);
    Bytes out(100);
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), 100), 100);
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), 99), -1) << "too small";
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size() - 1, out.data(), 100), -1)
        << "coded size beyond the input";
    EXPECT_EQ(DecodeLibHuffman(stream.data(), 40, nullptr, 0), -1) << "header cut";
    EXPECT_EQ(DecodeLibHuffman(stream.data(), 0, nullptr, 0), -1);
}

TEST(ArchiveHuffman, ReadBitsMostSignificantFirst) {
    const uint8_t data[] = {0xA5, 0x0F};
    HUFFMAN_BIT_READER r = {data, 2, 0, 0};
    EXPECT_EQ(ReadHuffmanBits(&r, 3), 5u);   // 101
    EXPECT_EQ(ReadHuffmanBits(&r, 0), 0u);
    EXPECT_EQ(ReadHuffmanBits(&r, 9), 0x50u); // 00101 0000
    EXPECT_EQ(r.overrun, 0);
    EXPECT_EQ(ReadHuffmanBits(&r, 8), 0xF0u); // 1111 then four missing bits as 0
    EXPECT_EQ(r.overrun, 1);
}

// ---- round trips ---------------------------------------------------------------------------------

namespace {
std::vector<std::pair<std::string, Bytes>> SampleData() {
    std::vector<std::pair<std::string, Bytes>> s;
    s.push_back({"empty", {}});
    s.push_back({"one byte", {0x42}});
    s.push_back({"zeros", Bytes(100000, 0)});
    s.push_back({"random", RandomBytes(70000, 1)});
    s.push_back({"small alphabet", RandomBytes(50000, 2, 4)});
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "Line " + std::to_string(i % 977) + ": the quick brown fox jumps over the lazy dog.\n";
    s.push_back({"text", Bytes(text.begin(), text.end())});
    Bytes all;
    for (int r = 0; r < 40; ++r)
        for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b)); // every byte: E is used too
    s.push_back({"every byte value", all});
    Bytes period;
    for (int i = 0; i < 30000; ++i) period.push_back(uint8_t("abcdefg"[i % 7]));
    s.push_back({"short period", period});
    Bytes skew = RandomBytes(20000, 3);
    for (size_t i = 0; i < skew.size(); i += 2) skew[i] = 0;
    s.push_back({"skewed", skew});
    // Byte i about twice as often as byte i + 1: codes from 1 to some 20 bits, the long ones
    // (beyond a decoding table's window) scattered through the stream.
    Bytes halving(400000);
    std::mt19937 rng(5);
    for (uint8_t &b : halving) {
        uint32_t r = rng() | 0x01000000u;
        for (b = 0; (r & 1) == 0; r >>= 1) ++b;
    }
    s.push_back({"halving frequencies", halving});
    Bytes far = RandomBytes(300000, 4);
    std::memcpy(far.data() + 250000, far.data() + 1000, 40000); // a match 249 000 back
    s.push_back({"far repeat", far});
    return s;
}
} // namespace

TEST(ArchiveCode, LzRoundTrip) {
    LzEncodeOptions eager;
    eager.lazy = false;
    eager.maxChain = 4;
    LzEncodeOptions far;
    far.window = 1 << 24;
    for (const auto &sample : SampleData()) {
        for (const LzEncodeOptions &o : {LzEncodeOptions(), eager, far}) {
            SCOPED_TRACE(sample.first);
            Bytes stream;
            ASSERT_TRUE(EncodeLibLz(sample.second.data(), sample.second.size(), stream, o));
            Bytes out(sample.second.size() + 1);
            EXPECT_EQ(DecodeLibLz(stream.data(), stream.size(), out.data(), out.size()),
                      int64_t(sample.second.size()));
            out.resize(sample.second.size());
            EXPECT_TRUE(out == sample.second);
        }
    }
    // Compressible data shrinks.
    Bytes zeros(100000, 0), stream;
    EncodeLibLz(zeros.data(), zeros.size(), stream);
    EXPECT_LT(stream.size(), 100u);
}

TEST(ArchiveCode, HuffmanRoundTrip) {
    for (const auto &sample : SampleData()) {
        SCOPED_TRACE(sample.first);
        Bytes stream;
        EncodeLibHuffman(sample.second.data(), sample.second.size(), stream);
        Bytes out(sample.second.size());
        EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), out.size()),
                  int64_t(sample.second.size()));
        EXPECT_TRUE(out == sample.second);
        // Then LZ under Huffman, as archives store it.
        Bytes lz, both;
        EncodeLibLz(sample.second.data(), sample.second.size(), lz);
        EncodeLibHuffman(lz.data(), lz.size(), both);
        Bytes lzBack(lz.size());
        ASSERT_EQ(DecodeLibHuffman(both.data(), both.size(), lzBack.data(), lzBack.size()),
                  int64_t(lz.size()));
        Bytes back(sample.second.size());
        EXPECT_EQ(DecodeLibLz(lzBack.data(), lzBack.size(), back.data(), back.size()),
                  int64_t(back.size()));
        EXPECT_TRUE(back == sample.second);
    }
    // A skewed distribution codes below 8 bits a byte.
    Bytes skew = RandomBytes(10000, 9, 4), stream;
    EncodeLibHuffman(skew.data(), skew.size(), stream);
    EXPECT_LT(stream.size(), 10000u / 3);
}

TEST(ArchiveCode, HuffmanWithExtremeFrequencies) {
    // One symbol a million times, another once, and weights far above 16 bits: the encoder must
    // scale them and keep every code decodable.
    Bytes data(1000000, 'a');
    data[500] = 'b';
    for (int i = 0; i < 30; ++i) data[1000 + i * 7] = uint8_t(i);
    Bytes stream;
    EncodeLibHuffman(data.data(), data.size(), stream);
    Bytes out(data.size());
    EXPECT_EQ(DecodeLibHuffman(stream.data(), stream.size(), out.data(), out.size()),
              int64_t(data.size()));
    EXPECT_TRUE(out == data);
}

// ---- CRC-32, base64, keys, cipher -----------------------------------------------------------

TEST(ArchiveCode, Crc32MatchesZlib) {
    EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32("", 0), 0u);
    for (size_t n : {1u, 7u, 100u, 4097u}) {
        Bytes b = RandomBytes(n, uint32_t(n));
        EXPECT_EQ(Crc32(b.data(), b.size()), uint32_t(crc32(0, b.data(), uInt(b.size())))) << n;
    }
}

TEST(ArchiveCode, Base64Block) {
    // Size 4 (bytes 04 00 00 00: "BAAA" + "AA"), then "abcd": one group of 4 and one of 2.
    std::string text = "BAAAAAYWJjZA";
    EXPECT_EQ(DecodeBase64Block(text.data(), text.size(), nullptr, 0), 4);
    EXPECT_EQ(DecodeBase64Block(text.data(), text.size(), &text[0], text.size()), 4);
    EXPECT_EQ(text.substr(0, 4), "abcd") << "decoded in place";

    std::string five = "BQAAAAYWJjZGU"; // size 5: "abcde" → "YWJj" + "ZGU"
    char out[5];
    EXPECT_EQ(DecodeBase64Block(five.data(), five.size(), out, 5), 5);
    EXPECT_EQ(std::string(out, 5), "abcde");
    EXPECT_EQ(DecodeBase64Block(five.data(), five.size() - 1, out, 5), -1) << "text too short";
    EXPECT_EQ(DecodeBase64Block(five.data(), five.size(), out, 4), -1) << "output too small";
}

TEST(ArchiveCode, EmbeddedDataUnpacksOnce) {
    // An LZ stream of "hello hello hello" in base64, as the program carries built-in data.
    const std::string plain = "hello hello hello";
    Bytes lz;
    EncodeLibLz(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), lz);
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto b64 = [&](const Bytes &b) {
        std::string s;
        for (size_t i = 0; i < b.size(); i += 3) {
            uint32_t v = uint32_t(b[i]) << 16;
            if (i + 1 < b.size()) v |= uint32_t(b[i + 1]) << 8;
            if (i + 2 < b.size()) v |= b[i + 2];
            const size_t chars = b.size() - i >= 3 ? 4 : b.size() - i + 1;
            for (size_t k = 0; k < chars; ++k) s += abc[(v >> (18 - 6 * k)) & 63];
        }
        return s;
    };
    const uint32_t n = uint32_t(lz.size());
    std::string text = b64({uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    text += b64(lz);
    EMBEDDED_DATA_BLOCK block = {&text[0], text.size(), 0, 0};
    for (int round = 0; round < 2; ++round) {
        size_t size = 0;
        void *data = UnpackEmbeddedData(&block, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(static_cast<char *>(data), size), plain);
        EXPECT_EQ(block.decoded, 1);
        LIB_FREE(data);
    }
}

TEST(ArchiveCode, KeysFromKeyTexts) {
    auto key = [](const std::string &t) {
        std::vector<uint8_t> k(7);
        MakeArchiveKey(t.data(), t.size(), k.data());
        return k;
    };
    // Built by hand: CRC-32 of the even-position and odd-position bytes.
    const std::string text = "Secret";
    const uint32_t a = uint32_t(crc32(0, reinterpret_cast<const Bytef *>("Sce"), 3));
    const uint32_t b = uint32_t(crc32(0, reinterpret_cast<const Bytef *>("ert"), 3));
    const std::vector<uint8_t> expected = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16),
                                           uint8_t(a >> 24), uint8_t(b), uint8_t(b >> 8),
                                           uint8_t(b >> 16)};
    EXPECT_EQ(key(text), expected);
    EXPECT_EQ(key(""), key("QMTRWELH")) << "an empty text is the default text";
    EXPECT_EQ(key("ab"), key("abQMTRWELH")) << "short texts are extended";
    EXPECT_NE(key("abcd"), key("abcdQMTRWELH"));
}

TEST(ArchiveCode, CipherPositionsAndLengths) {
    uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
    for (size_t len : {0u, 5u, 63u, 64u, 200u, 1001u}) {
        for (uint64_t pos : {0ull, 3ull, 6ull, 1000000007ull}) {
            Bytes data = RandomBytes(len, uint32_t(len + pos));
            Bytes expect = data;
            for (size_t i = 0; i < len; ++i) expect[i] ^= key[(pos + i) % 7];
            CipherArchiveBytes(data.data(), data.size(), key, pos);
            EXPECT_TRUE(data == expect) << len << " at " << pos;
        }
    }
}

TEST(ArchiveCode, SearchNamesFoldOnlyAsciiLetters) {
    uint8_t out[64];
    uint16_t sum = 0;
    // "abc" in a single-byte code page: 4 bytes ("ABC" + one zero), L = 1.
    EXPECT_EQ(MakeArchiveSearchName("abc", 3, 1252, out, sizeof out, &sum), 1);
    EXPECT_EQ(std::memcmp(out, "ABC\0", 4), 0);
    EXPECT_EQ(sum, 'A' + 'B' + 'C');
    // "abcd" needs a fifth byte for the zero: L = 2.
    EXPECT_EQ(MakeArchiveSearchName("abcd", 4, 65001, out, sizeof out, &sum), 2);
    // Shift-JIS: the trail byte 0x61 ('a') of a double-byte character is kept.
    const char sjis[] = "\x82\x61x";
    EXPECT_EQ(MakeArchiveSearchName(sjis, 3, 932, out, sizeof out, &sum), 1);
    EXPECT_EQ(std::memcmp(out, "\x82\x61X\0", 4), 0);
    // In a single-byte code page the same bytes are folded.
    MakeArchiveSearchName(sjis, 3, 1252, out, sizeof out, &sum);
    EXPECT_EQ(std::memcmp(out, "\x82\x41X\0", 4), 0);
    // UTF-16LE: one zero unit of padding at least.
    const char16_t wide[] = u"ab";
    EXPECT_EQ(MakeArchiveSearchName(wide, 4, 1200, out, sizeof out, &sum), 2);
    EXPECT_EQ(std::memcmp(out, "A\0B\0\0\0\0\0", 8), 0);
    EXPECT_EQ(MakeArchiveSearchName("abcdefgh", 8, 65001, out, 8, &sum), -1) << "no room";
}
