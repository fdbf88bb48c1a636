// LZ and Huffman encoders that produce the streams MdArchiveDecode.cpp reads.
#include "KiroCode.h"

#include "MdArchiveFormat.h"

#include <algorithm>
#include <cstring>

// ---- LZ -------------------------------------------------------------------------------------

uint8_t ChooseLzEscape(const uint8_t *src, size_t size) {
    // An input that lacks some byte value gets the lowest such value, so none of its literals
    // needs doubling. An empty input gives 0.
    uint64_t count[256] = {};
    for (size_t i = 0; i < size; ++i) ++count[src[i]];
    int best = 0;
    for (int b = 1; b < 256; ++b)
        if (count[b] < count[best]) best = b;
    return uint8_t(best);
}

namespace {

// Finds matches with hash chains: `head_` holds the newest position for each hash of four bytes,
// and `prev_` is a ring that links each position to the one before it with the same hash.
// Positions must go in from left to right.
class LzEncoder {
public:
    LzEncoder(const uint8_t *src, size_t size, const LzEncodeOptions &o, std::vector<uint8_t> &out)
        : src_(src), size_(size), opt_(o), out_(out) {
        window_ = std::min<uint32_t>(std::max<uint32_t>(o.window, 1), LIB_LZ_MAX_DISTANCE);
        // The ring size is a power of two so that `& (ringSize_ - 1)` can stand for a modulo.
        ringSize_ = 1;
        while (ringSize_ < window_) ringSize_ <<= 1;
        // A short input needs no more slots than it has positions: 1000 bytes get a ring of 1024
        // even when the window is 1 << 20. An empty input leaves one slot.
        if (ringSize_ > size) {
            ringSize_ = 1;
            while (ringSize_ < size) ringSize_ <<= 1;
        }
        head_.assign(size_t(1) << kHashBits, kNone);
        prev_.assign(ringSize_, kNone);
    }

    void Run() {
        escape_ = ChooseLzEscape(src_, size_);
        const size_t start = out_.size();
        // The header is reserved now and filled at the end, because the stream's size is known
        // only then.
        out_.resize(start + LIB_LZ_HEADER_SIZE);
        size_t i = 0;
        while (i < size_) {
            size_t len = 0, dist = 0;
            FindMatch(i, &len, &dist);
            if (len == 0) {
                Insert(i);
                Literal(src_[i]);
                ++i;
                continue;
            }
            if (opt_.lazy && i + 1 < size_) {
                // Would the match one byte later be worth a literal first?
                Insert(i);
                size_t len2 = 0, dist2 = 0;
                FindMatch(i + 1, &len2, &dist2);
                // Waiting costs a literal, so the later match must be two bytes longer, or one
                // byte longer with a token that is no bigger. Lengths 5 and then 6 wait only if
                // the second token costs no more than the first.
                if (len2 > len + 1 || (len2 > len && Cost(len2, dist2) <= Cost(len, dist))) {
                    Literal(src_[i]);
                    ++i;
                    len = len2;
                    dist = dist2;
                }
            }
            EmitMatch(len, dist);
            // Positions inside the match go into the chains too, so that later matches can start
            // there. The one the lazy search already put in is ignored by Insert.
            for (size_t k = i; k < i + len; ++k) Insert(k);
            i += len;
        }
        // The pointer is taken only after the last push_back, since growing `out_` may move its
        // bytes.
        uint8_t *h = out_.data() + start;
        const uint32_t streamSize = uint32_t(out_.size() - start);
        for (int k = 0; k < 4; ++k) h[k] = uint8_t(uint32_t(size_) >> (8 * k));
        for (int k = 0; k < 4; ++k) h[4 + k] = uint8_t(streamSize >> (8 * k));
        h[8] = escape_;
    }

private:
    static constexpr int kHashBits = 17;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Reads four bytes at `i`, so that many must remain in the input. The top 17 bits of the
    // product index `head_`.
    uint32_t Hash(size_t i) const {
        uint32_t v;
        std::memcpy(&v, src_ + i, 4);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Bytes the match token takes.
    static size_t Cost(size_t len, size_t dist) {
        // The escape and the code byte make 2, a long length adds one, and the distance takes one
        // to three. Distance 256 is stored as 255 and fits one byte; distance 257 needs two.
        const size_t d = dist - 1;
        const size_t field = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
        return 2 + (len - LIB_LZ_MIN_MATCH > 31 ? 1 : 0) + field;
    }

    void Insert(size_t i) {
        // Inserting a position twice would link it to itself and cut off the older positions of
        // its chain.
        if (i + 4 > size_ || i < inserted_) return;
        const uint32_t h = Hash(i);
        prev_[i & (ringSize_ - 1)] = head_[h];
        head_[h] = uint32_t(i);
        inserted_ = i + 1;
    }

    // Picks the candidate that saves the most bytes over its token, not simply the longest. On
    // equal savings the nearer one stays, as it was found first. A length of 0 means that no match
    // saves anything.
    void FindMatch(size_t i, size_t *bestLen, size_t *bestDist) {
        *bestLen = 0;
        if (i + LIB_LZ_MIN_MATCH > size_) return;
        const size_t maxLen = std::min<size_t>(LIB_LZ_MAX_MATCH, size_ - i);
        uint32_t cand = head_[Hash(i)];
        // Positions at or after i are not in the chains yet unless inserted; skip them.
        int chain = opt_.maxChain;
        size_t bestGain = 0;
        while (cand != kNone && chain-- > 0) {
            if (cand >= i) {
                cand = prev_[cand & (ringSize_ - 1)];
                continue;
            }
            const size_t dist = i - cand;
            // Chains run from new to old, so everything behind this candidate is farther still.
            if (dist > window_ || dist > ringSize_) break;
            const uint8_t *a = src_ + cand, *b = src_ + i;
            // A candidate that differs at offset `*bestLen` cannot be longer than the best so far,
            // and being farther away it cannot save more. This skips the full comparison for it.
            if (a[*bestLen < maxLen ? *bestLen : 0] == b[*bestLen < maxLen ? *bestLen : 0]) {
                size_t len = 0;
                while (len < maxLen && a[len] == b[len]) ++len;
                if (len >= LIB_LZ_MIN_MATCH) {
                    const size_t cost = Cost(len, dist);
                    const size_t gain = len > cost ? len - cost : 0;
                    if (gain > bestGain) {
                        bestGain = gain;
                        *bestLen = len;
                        *bestDist = dist;
                        if (len == maxLen) break;
                    }
                }
            }
            const uint32_t next = prev_[cand & (ringSize_ - 1)];
            // Links must lead strictly backwards, or the walk might never leave a loop. A reused
            // slot can still lead to a smaller position of another chain, which costs only time
            // because the bytes themselves are compared.
            if (next != kNone && next >= cand) break; // overwritten ring slot
            cand = next;
        }
        if (bestGain == 0) *bestLen = 0;
    }

    void Literal(uint8_t b) {
        out_.push_back(b);
        // A doubled escape stands for the byte itself, which is why EmitMatch must not write the
        // escape as its code byte.
        if (b == escape_) out_.push_back(b);
    }

    void EmitMatch(size_t len, size_t dist) {
        const size_t l = len - LIB_LZ_MIN_MATCH, d = dist - 1;
        const unsigned field = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
        // The code byte holds the low five bits of the length, a flag for more length bits, and
        // the size of the distance field. With l = 40 and d = 299 it is 8 << 3 | 1 | 4 = 69,
        // followed by the bytes 1, 0x2B and 0x01.
        unsigned c = unsigned((l & 31) << 3) | field;
        if (l > 31) c |= 4;
        out_.push_back(escape_);
        // Codes from the escape upwards move up by one to leave its value free. The largest code
        // is 254, so the result still fits a byte.
        out_.push_back(uint8_t(c >= escape_ ? c + 1 : c));
        if (l > 31) out_.push_back(uint8_t(l >> 5));
        for (unsigned k = 0; k <= field; ++k) out_.push_back(uint8_t(d >> (8 * k)));
    }

    const uint8_t *src_;
    size_t size_;
    LzEncodeOptions opt_;
    std::vector<uint8_t> &out_;
    uint8_t escape_ = 0;
    uint32_t window_;
    size_t ringSize_;
    size_t inserted_ = 0;
    std::vector<uint32_t> head_, prev_;
};

} // namespace

bool EncodeLibLz(const uint8_t *src, size_t size, std::vector<uint8_t> &out,
                 const LzEncodeOptions &options) {
    // The stream's sizes are 32-bit; twice the input bounds the stream generously (escape bytes
    // in the data double, but the escape is the rarest byte).
    if (uint64_t(size) * 2 + LIB_LZ_HEADER_SIZE > 0xFFFFFFFFull) return false;
    LzEncoder(src, size, options, out).Run();
    return true;
}

// ---- Huffman --------------------------------------------------------------------------------

namespace {

// Header bits: most significant first. With no output it only counts.
class MsbWriter {
public:
    explicit MsbWriter(std::vector<uint8_t> *out) : out_(out) {}
    void Put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, ++bits_) {
            if (!out_) continue;
            if (bits_ % 8 == 0) out_->push_back(0);
            if (i < 64 && ((value >> i) & 1)) out_->back() |= uint8_t(0x80 >> (bits_ % 8));
        }
    }
    uint64_t Bits() const { return bits_; }

private:
    std::vector<uint8_t> *out_;
    uint64_t bits_ = 0;
};

// Zero counts as one bit wide, so widths run from 1 to 64 and width - 1 fits a six-bit field. 255
// gives 8, 256 gives 9.
int BitWidth(uint64_t v) {
    int n = 1;
    while (n < 64 && (v >> n) != 0) ++n;
    return n;
}

// Stores each weight as the difference from the one before: three bits for k, a sign, then 2k + 2
// bits of magnitude. A step of -5 gives k = 1 and the bits 001 1 0101; an unchanged weight takes
// six zero bits. The largest step, 65535, needs k = 7.
void PutWeights(MsbWriter &w, const uint16_t weights[256]) {
    for (int i = 0; i < 256; ++i) {
        const int diff = i == 0 ? weights[0] : int(weights[i]) - int(weights[i - 1]);
        const bool minus = diff < 0;
        const unsigned d = unsigned(minus ? -diff : diff);
        int k = 0;
        while (k < 7 && (d >> (2 * k + 2)) != 0) ++k;
        w.Put(unsigned(k), 3);
        w.Put(minus ? 1 : 0, 1);
        w.Put(d, 2 * k + 2);
    }
}

struct Code {
    uint64_t bits; // first bit in bit 0
    int length;
};

// Returns the longest code's length.
int MakeCodes(const uint16_t weights[256], Code codes[256]) {
    LIB_HUFFMAN_TREE tree;
    BuildLibHuffmanTree(weights, &tree);
    struct Item {
        uint16_t node;
        uint64_t bits;
        int depth;
    } stack[512];
    int top = 0, maxDepth = 0;
    stack[top++] = {LIB_HUFFMAN_ROOT, 0, 0};
    while (top) {
        const Item it = stack[--top];
        // Nodes below 256 are leaves and stand for their byte; the others index `tree.child` after
        // subtracting 256.
        if (it.node < 256) {
            codes[it.node] = {it.bits, it.depth};
            maxDepth = std::max(maxDepth, it.depth);
            continue;
        }
        for (int b = 0; b < 2; ++b) {
            // Bits past the 64th are dropped, but the depth goes on counting, so the caller sees
            // that the code is too long and flattens the weights.
            const uint64_t bits = it.depth < 64 ? it.bits | (uint64_t(b) << it.depth) : it.bits;
            stack[top++] = {tree.child[it.node - 256][b], bits, it.depth + 1};
        }
    }
    return maxDepth;
}

} // namespace

void EncodeLibHuffman(const uint8_t *src, size_t size, std::vector<uint8_t> &out) {
    uint64_t freq[256] = {};
    for (size_t i = 0; i < size; ++i) ++freq[src[i]];
    const uint64_t maxFreq = *std::max_element(freq, freq + 256);
    uint16_t weights[256];
    Code codes[256];
    // Weights are 16-bit; the codes must also fit the 64-bit accumulator below, so the weights
    // are flattened until they do (real data never needs it).
    for (uint64_t limit = 65535;; limit /= 4) {
        for (int i = 0; i < 256; ++i) {
            // A byte that occurs keeps a weight of at least 1 when scaled. With a maximum of
            // 1,000,000, a byte seen 10 times would otherwise fall to 0.
            if (freq[i] == 0)
                weights[i] = 0;
            else if (maxFreq <= limit)
                weights[i] = uint16_t(freq[i]);
            else
                weights[i] = uint16_t(std::max<uint64_t>(1, freq[i] * limit / maxFreq));
        }
        // Up to 7 bits wait in the accumulator when a code is added, and 7 + 56 = 63 still fits 64
        // bits. The test on `limit` ends the loop before the division reaches zero.
        if (MakeCodes(weights, codes) <= 56 || limit < 4) break;
    }

    uint64_t payloadBits = 0;
    for (int i = 0; i < 256; ++i) payloadBits += freq[i] * uint64_t(codes[i].length);
    const uint64_t payloadBytes = (payloadBits + 7) / 8;

    // The coded size is the whole stream's size, header included, and the width of its own
    // field is part of the header.
    MsbWriter counter(nullptr);
    PutWeights(counter, weights);
    const uint64_t fixedBits = 6 + uint64_t(BitWidth(size)) + 6 + counter.Bits();
    int m = 1;
    uint64_t total = 0;
    // A wider size field can lengthen the header and so raise the total. `m` only grows here, and
    // the loop ends once the total fits its own field.
    for (;;) {
        total = (fixedBits + uint64_t(m) + 7) / 8 + payloadBytes;
        if (BitWidth(total) <= m) break;
        m = BitWidth(total);
    }

    // The bit count starts at 0, so the header opens a new byte whatever `out` already holds. Its
    // unused last bits stay zero, and the payload starts on the next byte.
    MsbWriter w(&out);
    w.Put(uint64_t(BitWidth(size) - 1), 6);
    w.Put(size, BitWidth(size));
    w.Put(uint64_t(m - 1), 6);
    w.Put(total, m);
    PutWeights(w, weights);

    // Payload, least significant bit first.
    out.reserve(out.size() + payloadBytes);
    uint64_t acc = 0;
    int have = 0;
    for (size_t i = 0; i < size; ++i) {
        const Code &c = codes[src[i]];
        acc |= c.bits << have;
        have += c.length;
        while (have >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            have -= 8;
        }
    }
    // The last partial byte is filled up with zero bits, which matches the rounding up in
    // `payloadBytes`.
    if (have > 0) out.push_back(uint8_t(acc));
}
