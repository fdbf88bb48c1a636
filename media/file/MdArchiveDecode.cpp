// The layer's data decoders (LZ, Huffman, base64 blocks), CRC-32, the archive cipher and key, and
// the byte layout of archive headers, entries and names.
#include "MdArchiveFormat.h"

#include "MdFileInternal.h"

#include <cstring>

// ---- little-endian fields -------------------------------------------------------------------

static inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
static inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
static inline uint64_t Get64(const uint8_t *p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }
static inline void Put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
static inline void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
static inline void Put64(uint8_t *p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// ---- LZ -------------------------------------------------------------------------------------
//
// Tokens after the header: a byte other than E is a literal; E E is one byte E; E C (C != E) is a
// match. The code c is C, or C - 1 above E (E itself is not a code). Length = c >> 3, with bit 2 a
// further byte giving length bits 5..12; the match is length + 4 bytes long. The low two bits of c
// give the distance field's size (1, 2 or 3 bytes, little-endian); the distance is that value + 1.

// Copies a match the way a byte-by-byte forward copy would: with a distance shorter than the
// length the last `distance` bytes repeat.
static inline void CopyMatch(uint8_t *out, size_t distance, size_t length) {
    const uint8_t *from = out - distance;
    if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, out[-1], length);
    } else if (distance < 8) {
        for (size_t i = 0; i < length; ++i) out[i] = from[i];
    } else {
        // Pieces of at most `distance` bytes: source and destination never overlap and the
        // source is always finished output.
        for (size_t done = 0; done < length;) {
            const size_t n = length - done < distance ? length - done : distance;
            std::memcpy(out + done, from + done, n);
            done += n;
        }
    }
}

int64_t DecodeLibLz(const void *srcVoid, size_t srcLen, void *dstVoid, size_t dstCap) {
    const uint8_t *src = static_cast<const uint8_t *>(srcVoid);
    if (src == nullptr || srcLen < LIB_LZ_HEADER_SIZE) return -1;
    const uint32_t outSize = Get32(src);
    const uint32_t streamSize = Get32(src + 4);
    const uint8_t escape = src[8];
    if (streamSize < LIB_LZ_HEADER_SIZE || streamSize > srcLen) return -1;
    if (dstVoid == nullptr) return outSize;
    if (outSize > dstCap) return -1;

    uint8_t *const dst = static_cast<uint8_t *>(dstVoid);
    uint8_t *out = dst;
    uint8_t *const outEnd = dst + outSize;
    const uint8_t *in = src + LIB_LZ_HEADER_SIZE;
    const uint8_t *const inEnd = src + streamSize;

    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t escapes = ones * escape;
    for (;;) {
        // Literals: eight at a time while none of them is the escape byte, then one by one.
        for (;;) {
            if (inEnd - in >= 8 && outEnd - out >= 8) {
                uint64_t v;
                std::memcpy(&v, in, 8);
                const uint64_t x = v ^ escapes;
                if (((x - ones) & ~x & highs) == 0) {
                    std::memcpy(out, &v, 8);
                    in += 8;
                    out += 8;
                    continue;
                }
            }
            if (in == inEnd || *in == escape) break;
            if (out == outEnd) return -1;
            *out++ = *in++;
        }
        if (in == inEnd) break;

        if (inEnd - in < 2) return -1;
        const uint8_t code = in[1];
        in += 2;
        if (code == escape) {
            if (out == outEnd) return -1;
            *out++ = escape;
            continue;
        }
        const unsigned c = code > escape ? code - 1u : code;
        size_t length = c >> 3;
        if (c & 4) {
            if (in == inEnd) return -1;
            length |= size_t(*in++) << 5;
        }
        length += LIB_LZ_MIN_MATCH;
        const unsigned fieldSize = (c & 3) + 1;
        if (fieldSize == 4 || size_t(inEnd - in) < fieldSize) return -1;
        size_t distance = in[0];
        if (fieldSize >= 2) distance |= size_t(in[1]) << 8;
        if (fieldSize == 3) distance |= size_t(in[2]) << 16;
        distance += 1;
        in += fieldSize;
        if (distance > size_t(out - dst) || length > size_t(outEnd - out)) return -1;
        if (distance >= 8 && size_t(outEnd - out) >= length + 8) {
            // Eight bytes at a time; the last piece may write up to 7 bytes beyond the match,
            // inside the output, where later tokens write again.
            const uint8_t *from = out - distance;
            uint8_t *o = out;
            uint8_t *const end = out + length;
            do {
                std::memcpy(o, from, 8);
                o += 8;
                from += 8;
            } while (o < end);
        } else {
            CopyMatch(out, distance, length);
        }
        out += length;
    }
    if (out != outEnd) return -1;
    return outSize;
}

// ---- Huffman --------------------------------------------------------------------------------
//
// Header (bits most significant first): 6 bits n and n + 1 bits decoded size; 6 bits m and m + 1
// bits coded size (the stream's bytes); the weight of symbol 0 (3 bits k, 1 unused bit, 2k + 2
// bits); each further weight as a difference to the one before (3 bits k, sign bit, 2k + 2 bits),
// in 16-bit arithmetic. The payload starts at the next whole byte, bits least significant first.

uint64_t ReadHuffmanBits(HUFFMAN_BIT_READER *r, int count) {
    uint64_t value = 0;
    if (count <= 0) return 0;
    if (count > 255) count = 255;
    const uint64_t available = uint64_t(r->size) * 8;
    for (int i = 0; i < count; ++i) {
        unsigned bit = 0;
        if (r->bitPos < available) {
            bit = (r->data[r->bitPos >> 3] >> (7 - (r->bitPos & 7))) & 1;
        } else {
            r->overrun = 1;
        }
        ++r->bitPos;
        value = (value << 1) | bit;
    }
    return value;
}

namespace {
// A binary heap of (weight, node) pairs, smallest first; equal weights give the lower node first.
struct HuffmanHeap {
    uint64_t weight[511];
    uint16_t node[511];
    int count = 0;

    bool Less(int a, int b) const {
        return weight[a] < weight[b] || (weight[a] == weight[b] && node[a] < node[b]);
    }
    void Swap(int a, int b) {
        uint64_t w = weight[a];
        weight[a] = weight[b];
        weight[b] = w;
        uint16_t n = node[a];
        node[a] = node[b];
        node[b] = n;
    }
    void Push(uint64_t w, uint16_t n) {
        int i = count++;
        weight[i] = w;
        node[i] = n;
        while (i > 0 && Less(i, (i - 1) / 2)) {
            Swap(i, (i - 1) / 2);
            i = (i - 1) / 2;
        }
    }
    void Pop(uint64_t *w, uint16_t *n) {
        *w = weight[0];
        *n = node[0];
        --count;
        weight[0] = weight[count];
        node[0] = node[count];
        int i = 0;
        for (;;) {
            int l = 2 * i + 1, r = l + 1, m = i;
            if (l < count && Less(l, m)) m = l;
            if (r < count && Less(r, m)) m = r;
            if (m == i) break;
            Swap(i, m);
            i = m;
        }
    }
};
} // namespace

void BuildLibHuffmanTree(const uint16_t weights[256], LIB_HUFFMAN_TREE *tree) {
    HuffmanHeap heap;
    for (int i = 0; i < 256; ++i) heap.Push(weights[i], uint16_t(i));
    for (int n = 256; n <= LIB_HUFFMAN_ROOT; ++n) {
        uint64_t w0, w1;
        uint16_t a, b;
        heap.Pop(&w0, &a);
        heap.Pop(&w1, &b);
        tree->child[n - 256][0] = a;
        tree->child[n - 256][1] = b;
        heap.Push(w0 + w1, uint16_t(n));
    }
}

namespace {
struct HuffmanHeaderInfo {
    uint64_t decodedSize;
    uint64_t codedSize;
    uint16_t weights[256];
    size_t payloadStart;
};
} // namespace

static bool ReadHuffmanHeader(const uint8_t *src, size_t srcLen, HuffmanHeaderInfo *info) {
    HUFFMAN_BIT_READER r = {src, srcLen, 0, 0};
    info->decodedSize = ReadHuffmanBits(&r, int(ReadHuffmanBits(&r, 6)) + 1);
    info->codedSize = ReadHuffmanBits(&r, int(ReadHuffmanBits(&r, 6)) + 1);
    int k = int(ReadHuffmanBits(&r, 3));
    ReadHuffmanBits(&r, 1);
    uint16_t w = uint16_t(ReadHuffmanBits(&r, 2 * k + 2));
    info->weights[0] = w;
    for (int i = 1; i < 256; ++i) {
        k = int(ReadHuffmanBits(&r, 3));
        const bool minus = ReadHuffmanBits(&r, 1) != 0;
        const uint16_t d = uint16_t(ReadHuffmanBits(&r, 2 * k + 2));
        w = minus ? uint16_t(w - d) : uint16_t(w + d);
        info->weights[i] = w;
    }
    info->payloadStart = size_t((r.bitPos + 7) / 8);
    return !r.overrun && info->codedSize <= srcLen;
}

int64_t DecodeLibHuffman(const void *srcVoid, size_t srcLen, void *dstVoid, size_t dstCap) {
    const uint8_t *src = static_cast<const uint8_t *>(srcVoid);
    if (src == nullptr) return -1;
    HuffmanHeaderInfo info;
    if (!ReadHuffmanHeader(src, srcLen, &info)) return -1;
    if (info.decodedSize > uint64_t(INT64_MAX)) return -1;
    if (dstVoid == nullptr) return int64_t(info.decodedSize);
    if (info.decodedSize > dstCap) return -1;

    LIB_HUFFMAN_TREE tree;
    BuildLibHuffmanTree(info.weights, &tree);

    // Every window of kTableBits payload bits (first bit in bit 0) leads from the root to the
    // deepest node reachable within it: a symbol when its code is no longer than the window.
    // Entries hold the node (bits 0..8) and the bits used (from bit 9).
    const unsigned kTableBits = 12, kMask = (1u << kTableBits) - 1;
    uint16_t single[1u << kTableBits];
    for (unsigned v = 0; v <= kMask; ++v) {
        unsigned node = LIB_HUFFMAN_ROOT, bits = 0;
        while (node >= 256 && bits < kTableBits) node = tree.child[node - 256][(v >> bits++) & 1];
        single[v] = uint16_t(node | (bits << 9));
    }
    // The same windows resolved into as many as two symbols: the first symbol's, and the second's
    // when its code ends inside the window too. Entries hold the symbols (bits 0..7, 8..15), the
    // bits used (from bit 16) and the count of symbols (from bit 24); a count of 0 marks a code
    // longer than the window, with the node it leads to in bits 0..8.
    uint32_t pairs[1u << kTableBits];
    for (unsigned v = 0; v <= kMask; ++v) {
        const unsigned first = single[v] & 511, n1 = single[v] >> 9;
        if (first >= 256) {
            pairs[v] = first | (n1 << 16);
            continue;
        }
        // The second window has only kTableBits - n1 known bits: its symbol counts when its code
        // needs no more of them.
        const unsigned second = single[v >> n1] & 511, n2 = single[v >> n1] >> 9;
        if (second < 256 && n1 + n2 <= kTableBits)
            pairs[v] = first | (second << 8) | ((n1 + n2) << 16) | (2u << 24);
        else
            pairs[v] = first | (n1 << 16) | (1u << 24);
    }

    uint8_t *out = static_cast<uint8_t *>(dstVoid);
    uint8_t *const outEnd = out + info.decodedSize;
    const uint8_t *in = src + info.payloadStart;
    const uint8_t *const inEnd = src + srcLen;
    uint64_t acc = 0; // unread bits, the next one in bit 0
    unsigned have = 0;
    auto refill = [&] {
        if (inEnd - in >= 8) {
            uint64_t v;
            std::memcpy(&v, in, 8);
            acc |= v << have;
            in += (63 - have) >> 3;
            have |= 56;
        } else {
            while (have <= 56 && in < inEnd) {
                acc |= uint64_t(*in++) << have;
                have += 8;
            }
        }
    };
    // Follows the tree bit by bit from `node` to a symbol; false when the payload ends first.
    auto walk = [&](unsigned node, unsigned *symbol) {
        while (node >= 256) {
            if (have == 0) {
                refill();
                if (have == 0) return false;
            }
            node = tree.child[node - 256][acc & 1];
            acc >>= 1;
            --have;
        }
        *symbol = node;
        return true;
    };

    // While eight more bytes of input and of output remain: one refill gives at least 56 bits, four
    // windows of at most kTableBits, and at most eight symbols. Each step writes two bytes and keeps
    // those it decoded.
    static_assert(4 * kTableBits <= 56, "four windows per refill");
    while (outEnd - out >= 8 && inEnd - in >= 8) {
        refill();
        for (int k = 0; k < 4; ++k) {
            const uint32_t e = pairs[acc & kMask];
            const unsigned count = e >> 24, n = (e >> 16) & 255;
            acc >>= n;
            have -= n;
            if (count == 0) {
                // A long code: the rest of it bit by bit, then a fresh refill.
                unsigned symbol;
                if (!walk(e & 511, &symbol)) return -1;
                *out++ = uint8_t(symbol);
                break;
            }
            out[0] = uint8_t(e);
            out[1] = uint8_t(e >> 8);
            out += count;
        }
    }

    // The last symbols: with the bounds checked one at a time.
    while (out < outEnd) {
        refill();
        if (have < kTableBits) {
            // The last bits of the payload: one symbol at a time from the root.
            unsigned symbol;
            if (!walk(LIB_HUFFMAN_ROOT, &symbol)) return -1;
            *out++ = uint8_t(symbol);
            continue;
        }
        do {
            const unsigned e = single[acc & kMask], node = e & 511, n = e >> 9;
            acc >>= n;
            have -= n;
            unsigned symbol = node;
            if (node >= 256 && !walk(node, &symbol)) return -1;
            *out++ = uint8_t(symbol);
        } while (have >= kTableBits && out < outEnd);
    }
    return int64_t(info.decodedSize);
}

// ---- CRC-32 ---------------------------------------------------------------------------------

static uint32_t g_crcTable[256];
static bool g_crcTableReady = false;

uint32_t Crc32(const void *data, size_t length) {
    if (!g_crcTableReady) {
        // Idempotent: two threads building it at once write the same values.
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            g_crcTable[i] = c;
        }
        g_crcTableReady = true;
    }
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = g_crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// ---- base64 blocks --------------------------------------------------------------------------

static inline unsigned Base64Value(char ch) {
    if (ch >= 'A' && ch <= 'Z') return unsigned(ch - 'A');
    if (ch >= 'a' && ch <= 'z') return unsigned(ch - 'a' + 26);
    if (ch >= '0' && ch <= '9') return unsigned(ch - '0' + 52);
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return 0; // outside the alphabet
}

int64_t DecodeBase64Block(const char *text, size_t textLen, void *dstVoid, size_t dstCap) {
    if (text == nullptr || textLen < 6) return -1;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 6) | Base64Value(text[i]);
    uint8_t sizeBytes[4] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0};
    sizeBytes[3] = uint8_t(((Base64Value(text[4]) << 6 | Base64Value(text[5])) >> 4) & 0xFF);
    const uint32_t n = Get32(sizeBytes);
    const size_t groups = n / 3, rest = n % 3;
    const uint64_t need = 6 + uint64_t(groups) * 4 + (rest ? rest + 1 : 0);
    if (need > textLen) return -1;
    if (dstVoid == nullptr) return n;
    if (n > dstCap) return -1;

    // The output never passes the input: 3 bytes are written for every 4 characters read, behind
    // them, so `dst` may be `text`.
    uint8_t *out = static_cast<uint8_t *>(dstVoid);
    const char *in = text + 6;
    for (size_t g = 0; g < groups; ++g, in += 4) {
        const uint32_t w = Base64Value(in[0]) << 18 | Base64Value(in[1]) << 12 |
                           Base64Value(in[2]) << 6 | Base64Value(in[3]);
        *out++ = uint8_t(w >> 16);
        *out++ = uint8_t(w >> 8);
        *out++ = uint8_t(w);
    }
    if (rest) {
        uint32_t w = Base64Value(in[0]) << 18 | Base64Value(in[1]) << 12;
        if (rest == 2) w |= Base64Value(in[2]) << 6;
        *out++ = uint8_t(w >> 16);
        if (rest == 2) *out++ = uint8_t(w >> 8);
    }
    return n;
}

void *UnpackEmbeddedData(EMBEDDED_DATA_BLOCK *block, size_t *sizeOut) {
    if (block == nullptr || block->text == nullptr) return nullptr;
    if (!block->decoded) {
        const int64_t n = DecodeBase64Block(block->text, block->textLen, block->text, block->textLen);
        if (n < 0) return nullptr;
        block->packedLen = size_t(n);
        block->decoded = 1;
    }
    const int64_t size = DecodeLibLz(block->text, block->packedLen, nullptr, 0);
    if (size < 0) return nullptr;
    void *out = LIB_ALLOC(size_t(size));
    if (out == nullptr) return nullptr;
    if (DecodeLibLz(block->text, block->packedLen, out, size_t(size)) != size) {
        LIB_FREE(out);
        return nullptr;
    }
    if (sizeOut) *sizeOut = size_t(size);
    return out;
}

// ---- cipher and keys ------------------------------------------------------------------------

const char kDefaultArchiveKeyText[] = "QMTRWELH";

void MakeArchiveKey(const void *keyText, size_t length, uint8_t key[ARCHIVE_KEY_SIZE]) {
    uint8_t text[ARCHIVE_FILE_KEY_TEXT_MAX + 16];
    if (length > ARCHIVE_FILE_KEY_TEXT_MAX) length = ARCHIVE_FILE_KEY_TEXT_MAX;
    if (length) std::memcpy(text, keyText, length);
    if (length < 4) {
        std::memcpy(text + length, kDefaultArchiveKeyText, 8);
        length += 8;
    }
    uint8_t even[(sizeof text + 1) / 2], odd[sizeof text / 2];
    size_t ne = 0, no = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i & 1)
            odd[no++] = text[i];
        else
            even[ne++] = text[i];
    }
    const uint32_t a = Crc32(even, ne), b = Crc32(odd, no);
    Put32(key, a);
    key[4] = uint8_t(b);
    key[5] = uint8_t(b >> 8);
    key[6] = uint8_t(b >> 16);
}

void CipherArchiveBytes(void *dataVoid, size_t length, const uint8_t key[ARCHIVE_KEY_SIZE],
                        uint64_t position) {
    uint8_t *data = static_cast<uint8_t *>(dataVoid);
    unsigned k = unsigned(position % ARCHIVE_KEY_SIZE);
    // Short pieces byte by byte; long ones 8 bytes at a time against the key repeated over
    // 56 bytes (7 x 8), starting at the right key position.
    if (length < 64) {
        for (size_t i = 0; i < length; ++i) {
            data[i] ^= key[k];
            if (++k == ARCHIVE_KEY_SIZE) k = 0;
        }
        return;
    }
    uint64_t pattern[7];
    uint8_t *pb = reinterpret_cast<uint8_t *>(pattern);
    for (unsigned i = 0; i < 56; ++i) pb[i] = key[(k + i) % ARCHIVE_KEY_SIZE];
    size_t i = 0;
    while (length - i >= 56) {
        for (int w = 0; w < 7; ++w) {
            uint64_t v;
            std::memcpy(&v, data + i + 8 * w, 8);
            v ^= pattern[w];
            std::memcpy(data + i + 8 * w, &v, 8);
        }
        i += 56;
    }
    for (unsigned j = 0; i < length; ++i, ++j) data[i] ^= pb[j];
}

// ---- layout ---------------------------------------------------------------------------------

void ParseArchiveHeader(const uint8_t b[ARCHIVE_HEADER_SIZE], ARCHIVE_HEADER *h) {
    h->magic = Get16(b);
    h->version = Get16(b + 2);
    h->tableSize = Get32(b + 4);
    h->dataOffset = Get64(b + 8);
    h->tableOffset = Get64(b + 16);
    h->fileTableOffset = Get64(b + 24);
    h->dirTableOffset = Get64(b + 32);
    h->codePage = Get32(b + 40);
    h->flags = Get32(b + 44);
    h->huffmanSpanKB = b[48];
}

void WriteArchiveHeader(const ARCHIVE_HEADER *h, uint8_t b[ARCHIVE_HEADER_SIZE]) {
    std::memset(b, 0, ARCHIVE_HEADER_SIZE);
    Put16(b, h->magic);
    Put16(b + 2, h->version);
    Put32(b + 4, h->tableSize);
    Put64(b + 8, h->dataOffset);
    Put64(b + 16, h->tableOffset);
    Put64(b + 24, h->fileTableOffset);
    Put64(b + 32, h->dirTableOffset);
    Put32(b + 40, h->codePage);
    Put32(b + 44, h->flags);
    b[48] = h->huffmanSpanKB;
}

int ArchiveNameCodePage(uint32_t cp) {
    switch (cp) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
        return int(cp);
    default:
        return ARCHIVE_DEFAULT_CODE_PAGE;
    }
}

int ArchiveCodePageUnitSize(int codePage) {
    if (codePage == 1200 || codePage == 1201) return 2;
    if (codePage == 32766 || codePage == 32767) return 4;
    return 1;
}

void ParseArchiveFileEntry(const uint8_t *b, ARCHIVE_FILE_ENTRY *e) {
    uint64_t *f[9] = {&e->nameOffset, &e->attributes, &e->creationTime, &e->lastAccessTime,
                      &e->lastWriteTime, &e->dataOffset, &e->size, &e->lzSize, &e->huffmanSize};
    for (int i = 0; i < 9; ++i) *f[i] = Get64(b + 8 * i);
}

void WriteArchiveFileEntry(const ARCHIVE_FILE_ENTRY *e, uint8_t *b) {
    const uint64_t f[9] = {e->nameOffset, e->attributes, e->creationTime, e->lastAccessTime,
                           e->lastWriteTime, e->dataOffset, e->size, e->lzSize, e->huffmanSize};
    for (int i = 0; i < 9; ++i) Put64(b + 8 * i, f[i]);
}

void ParseArchiveDirRecord(const uint8_t *b, ARCHIVE_DIR_RECORD *r) {
    r->entryOffset = Get64(b);
    r->parentOffset = Get64(b + 8);
    r->count = Get64(b + 16);
    r->firstEntryOffset = Get64(b + 24);
}

void WriteArchiveDirRecord(const ARCHIVE_DIR_RECORD *r, uint8_t *b) {
    Put64(b, r->entryOffset);
    Put64(b + 8, r->parentOffset);
    Put64(b + 16, r->count);
    Put64(b + 24, r->firstEntryOffset);
}

int GetArchiveStorage(const ARCHIVE_FILE_ENTRY *e, int spanKB, ARCHIVE_STORAGE *s) {
    std::memset(s, 0, sizeof *s);
    const bool lz = e->lzSize != ARCHIVE_NONE, huffman = e->huffmanSize != ARCHIVE_NONE;
    // The coders cannot make more than this of their input (an LZ token of 3 bytes gives at most
    // 8195 bytes, a Huffman code takes at least one bit): larger sizes are lies.
    if (lz && (e->lzSize < LIB_LZ_HEADER_SIZE || e->size / 2732 > e->lzSize)) return -1;
    if (huffman && e->huffmanSize > (~0ull >> 4)) return -1;
    if (!huffman) {
        s->storedSize = lz ? e->lzSize : e->size;
        return 0;
    }
    s->huffmanInput = lz ? e->lzSize : e->size;
    const uint64_t span = uint64_t(spanKB) * 1024;
    if (spanKB != ARCHIVE_SPAN_WHOLE && s->huffmanInput > 2 * span) {
        s->huffmanOutput = 2 * span;
        s->rawMiddle = s->huffmanInput - 2 * span;
    } else {
        s->huffmanOutput = s->huffmanInput;
    }
    if (s->huffmanOutput / 8 > e->huffmanSize) return -1;
    if (e->huffmanSize > ~0ull - s->rawMiddle) return -1;
    s->storedSize = e->huffmanSize + s->rawMiddle;
    return 0;
}

bool IsArchiveLeadByte(int codePage, uint8_t b) {
    switch (codePage) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

int MakeArchiveSearchName(const void *nameVoid, size_t nameBytes, int codePage, uint8_t *out,
                          size_t outCap, uint16_t *checksum) {
    const uint8_t *name = static_cast<const uint8_t *>(nameVoid);
    const int unit = ArchiveCodePageUnitSize(codePage);
    const bool bigEndian = codePage == 1201 || codePage == 32767;
    nameBytes -= nameBytes % unit;
    const size_t padded = (nameBytes + unit + 3) / 4 * 4;
    if (padded > outCap || padded / 4 > 0xFFFF) return -1;
    std::memcpy(out, name, nameBytes);
    std::memset(out + nameBytes, 0, padded - nameBytes);
    for (size_t i = 0; i < nameBytes; i += unit) {
        if (unit == 1 && IsArchiveLeadByte(codePage, out[i])) {
            ++i; // keep the trail byte
            continue;
        }
        // The byte that carries an ASCII value within the unit; the others must be 0.
        const size_t low = bigEndian ? i + unit - 1 : i;
        bool ascii = true;
        for (int j = 0; j < unit; ++j)
            if (i + j != low && out[i + j] != 0) ascii = false;
        if (ascii && out[low] >= 'a' && out[low] <= 'z') out[low] = uint8_t(out[low] - 'a' + 'A');
    }
    uint16_t sum = 0;
    for (size_t i = 0; i < padded; ++i) sum = uint16_t(sum + out[i]);
    if (checksum) *checksum = sum;
    return int(padded / 4);
}

size_t ArchiveNameLength(const uint8_t *name, size_t cap, int unitSize) {
    size_t n = 0;
    while (n + unitSize <= cap) {
        bool zero = true;
        for (int j = 0; j < unitSize; ++j)
            if (name[n + j]) zero = false;
        if (zero) break;
        n += unitSize;
    }
    return n;
}

void AppendArchiveKeyText(uint8_t *buffer, size_t *length, const void *bytes, size_t count) {
    if (*length >= ARCHIVE_FILE_KEY_TEXT_MAX) return;
    if (count > ARCHIVE_FILE_KEY_TEXT_MAX - *length) count = ARCHIVE_FILE_KEY_TEXT_MAX - *length;
    std::memcpy(buffer + *length, bytes, count);
    *length += count;
}
