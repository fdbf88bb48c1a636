/*
 * Parses data files out of one in-memory buffer: the file is read whole, its header picked apart,
 * its body descrambled in place, and the cursor reads then walk through the plain bytes.
 * BeginDataFile needs the buffer already filled by ReadWholeDataFile, and VerifyDataBody sums
 * descrambled bytes, so it belongs after BeginDataFile. These steps share the global reader, and
 * each descrambling pass also reseeds the process-wide random generator. The passes are plain
 * XORs, so running them again with the same seeds restores the scrambled bytes.
 */
#include "data/DataReader.h"

#include "data/CrtRandom.h"
#include "data/DataServices.h"
#include "data/DataText.h"

#include <cstring>

// ---- DataReader ------------------------------------------------------------------------------

void DataReader::Need(size_t bytes) const {
    // Comparing with what remains, not adding to the position, keeps a huge size from wrapping
    // around and passing.
    if (bytes > Remaining()) throw kDataFileMalformed;
}

void DataReader::Skip(size_t bytes) {
    Need(bytes);
    position += bytes;
}

void DataReader::Seek(size_t offset) {
    // An offset equal to the size is allowed: it is the end of the file, where the next read
    // throws.
    if (offset > buffer.size()) throw kDataFileMalformed;
    position = offset;
}

uint8_t DataReader::ReadByte() {
    Need(1);
    return buffer[position++];
}

int16_t DataReader::ReadInt16() {
    Need(2);
    const uint8_t *p = buffer.data() + position;
    position += 2;
    // The bytes are joined as unsigned and only then made signed: FF FF gives 65535, then -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t DataReader::PeekInt32() const {
    Need(4);
    const uint8_t *p = buffer.data() + position;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

int32_t DataReader::ReadInt32() {
    int32_t v = PeekInt32();
    position += 4;
    return v;
}

void DataReader::ReadInt32Block(int32_t *out, size_t count) {
    // Dividing the remainder avoids overflow in count * 4: with 10 bytes left, 2 values pass and 3
    // throw.
    if (count > Remaining() / 4) throw kDataFileMalformed;
    const uint8_t *p = buffer.data() + position;
    for (size_t i = 0; i < count; ++i, p += 4)
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    position += count * 4;
}

std::string DataReader::ReadString() {
    int32_t length = ReadInt32();
    if (length < 0) throw kDataFileMalformed;
    Need(static_cast<size_t>(length));
    const char *text = reinterpret_cast<const char *>(buffer.data() + position);
    // The position passes all the stored bytes even when a NUL ends the text early, so the next
    // field stays aligned. Length 4 with the bytes A, B, 0, C gives "AB" and still moves by 4.
    position += static_cast<size_t>(length);
    const void *nul = std::memchr(text, 0, static_cast<size_t>(length));
    size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : static_cast<size_t>(length);
    if (utf8) return std::string(text, n);
    return ConvertDataTextToUtf8(text, n);
}

std::vector<uint8_t> DataReader::ReadByteBlock() {
    int32_t n = ReadCount(1);
    std::vector<uint8_t> bytes(buffer.begin() + static_cast<std::ptrdiff_t>(position),
                               buffer.begin() + static_cast<std::ptrdiff_t>(position + static_cast<size_t>(n)));
    position += static_cast<size_t>(n);
    return bytes;
}

void DataReader::CheckCount(int64_t count, size_t minBytesEach) const {
    if (count < 0) throw kDataFileMalformed;
    // A minimum size of 0 would divide by zero below; such a count is only held to be
    // non-negative.
    if (minBytesEach == 0) return;
    if (static_cast<uint64_t>(count) > Remaining() / minBytesEach) throw kDataFileMalformed;
}

int32_t DataReader::ReadCount(size_t minBytesEach) {
    int32_t count = ReadInt32();
    CheckCount(count, minBytesEach);
    return count;
}

DataReader &GetDataReader() {
    static DataReader reader;
    return reader;
}

bool ReadWholeDataFile(const std::string &path) {
    DataReader &r = GetDataReader();
    r.buffer.clear();
    r.position = 0;
    // An unset service counts as a failed read. The buffer is cleared again on failure because a
    // service may have partly filled it.
    if (!GetDataServices().readFile || !GetDataServices().readFile(path, r.buffer)) {
        r.buffer.clear();
        return false;
    }
    return true;
}

void FreeDataFileBuffer() {
    DataReader &r = GetDataReader();
    // Swapping with an empty temporary releases the memory, which clear() would normally keep as
    // capacity.
    std::vector<uint8_t>().swap(r.buffer);
    r.position = 0;
}

uint8_t ReadDataByte() { return GetDataReader().ReadByte(); }
int16_t ReadDataInt16() { return GetDataReader().ReadInt16(); }
int32_t ReadDataInt32() { return GetDataReader().ReadInt32(); }
std::string ReadDataString() { return GetDataReader().ReadString(); }

// ---- Headers ---------------------------------------------------------------------------------

const DataHeaderLayout &GetDataHeaderLayout(DataFileKind kind) {
    static const DataHeaderLayout kGameDat = {10, {0, 8, 6}, -1, 9, {1, 4, 5, 7, 8}, {'K', 'I', 'R', 'O', 'M'}};
    static const DataHeaderLayout kCommon = {10, {0, 3, 9}, 2, 6, {1, 4, 5, 7, 8}, {'K', 'I', 'R', 'O', 'C'}};
    static const DataHeaderLayout kTable = {10, {0, 3, 9}, 2, 6, {1, 4, 5, 7, 8}, {'K', 'I', 'R', 'O', 'M'}};
    static const DataHeaderLayout kMap = {20, {0, 3, 9}, 2, 16, {10, 11, 12, 13, 14}, {'K', 'I', 'R', 'O', 'M'}};
    switch (kind) {
    case DataFileKind::GameDat: return kGameDat;
    case DataFileKind::CommonEvent: return kCommon;
    case DataFileKind::Map: return kMap;
    case DataFileKind::TileSet:
    case DataFileKind::Database: break;
    }
    // Tile sets and databases share this layout, which differs from the common event one only in
    // its last letter, M instead of C.
    return kTable;
}

bool ParseDataFileHeader(const std::vector<uint8_t> &file, DataFileKind kind, DataFileHeader &out) {
    const DataHeaderLayout &layout = GetDataHeaderLayout(kind);
    out = DataFileHeader();
    out.bodyStart = layout.size;
    if (file.size() < layout.size) return false;
    for (int k = 0; k < 3; ++k) out.seeds[k] = file[static_cast<size_t>(layout.seedAt[k])];
    out.checkByte = layout.checkAt >= 0 ? file[static_cast<size_t>(layout.checkAt)] : 0;
    out.utf8 = file[static_cast<size_t>(layout.utf8At)] == 'U';
    out.plain = true;
    // A single differing letter is enough to mark the body as scrambled.
    for (int k = 0; k < 5; ++k)
        if (file[static_cast<size_t>(layout.letterAt[k])] != static_cast<uint8_t>(layout.letters[k])) out.plain = false;
    return true;
}

// ---- Descrambler -----------------------------------------------------------------------------

namespace {

// The sum modulo 256 of the bytes in [start, end); an empty or reversed range gives 0.
uint8_t SumBytes(const uint8_t *buffer, int32_t start, int32_t end) {
    // Eight bytes at a time: the even and the odd bytes of a word are added into four 16-bit
    // lanes, folded before a lane can carry into its neighbour (at most 128 words of 2 x 255).
    const uint64_t kLow = 0x00FF00FF00FF00FFull;
    uint32_t sum = 0;
    int64_t i = start;
    while (end - i >= 8) {
        uint64_t lanes = 0;
        for (int words = 0; words < 128 && end - i >= 8; ++words, i += 8) {
            uint64_t w;
            std::memcpy(&w, buffer + i, 8);
            lanes += (w & kLow) + ((w >> 8) & kLow);
        }
        // A lane holds at most 128 * 510 = 65280, which fits 16 bits. All four lanes are added, so
        // the machine's byte order does not affect the sum.
        for (int l = 0; l < 4; ++l) sum += static_cast<uint32_t>((lanes >> (16 * l)) & 0xFFFF);
    }
    for (; i < end; ++i) sum += buffer[i];
    return static_cast<uint8_t>(sum);
}

// The generator's state after `steps` steps from `state` (an LCG jumps like an affine map).
uint32_t JumpCrtState(uint32_t state, uint64_t steps) {
    uint32_t mul = 214013u, add = 2531011u; // the map of one step
    uint32_t accMul = 1, accAdd = 0;        // the map of the steps taken so far
    // Each turn handles one bit of the step count, so large jumps stay cheap. For 5 steps (binary
    // 101) the one-step and the four-step maps are applied and the two-step map is skipped.
    while (steps) {
        if (steps & 1) {
            accMul *= mul;
            accAdd = accAdd * mul + add;
        }
        // Doubles the map by applying it to itself. The adder has to be updated first because it
        // needs the multiplier from before the squaring.
        add = add * mul + add;
        mul *= mul;
        steps >>= 1;
    }
    return accMul * state + accAdd;
}

// XORs bytes 0, stride, 2 x stride, ... (count of them) with (rand() >> 12) of the generator
// seeded by `seed`. That value is bits 28..30 of the state after each step. Eight interleaved
// lanes, each jumping eight steps, keep the multiply chains independent.
void XorCrtStream(uint8_t *p, int64_t count, int stride, uint32_t seed) {
    // Lane k starts k + 1 steps after the seed, because the generator advances before it yields a
    // value.
    uint32_t s0 = JumpCrtState(seed, 1), s1 = JumpCrtState(seed, 2), s2 = JumpCrtState(seed, 3),
             s3 = JumpCrtState(seed, 4), s4 = JumpCrtState(seed, 5), s5 = JumpCrtState(seed, 6),
             s6 = JumpCrtState(seed, 7), s7 = JumpCrtState(seed, 8);
    // The eight-step map is affine, so its value at 0 is the adder and its value at 1 minus that
    // is the multiplier.
    const uint32_t mul = JumpCrtState(1, 8) - JumpCrtState(0, 8);
    const uint32_t add = JumpCrtState(0, 8);
    auto x = [](uint32_t state) { return static_cast<uint64_t>((state >> 28) & 7); };
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        // The eight XOR values of this step as one little-endian word.
        uint64_t v = x(s0) | x(s1) << 8 | x(s2) << 16 | x(s3) << 24 | x(s4) << 32 | x(s5) << 40 | x(s6) << 48 |
                     x(s7) << 56;
        if (stride == 1) {
            uint64_t w;
            std::memcpy(&w, p + j, 8);
            w ^= v;
            std::memcpy(p + j, &w, 8);
        } else {
            // With a wider stride the target bytes are not adjacent, so the word is taken apart
            // again, lowest byte first.
            for (int l = 0; l < 8; ++l) p[(j + l) * stride] ^= static_cast<uint8_t>(v >> (8 * l));
        }
        s0 = s0 * mul + add;
        s1 = s1 * mul + add;
        s2 = s2 * mul + add;
        s3 = s3 * mul + add;
        s4 = s4 * mul + add;
        s5 = s5 * mul + add;
        s6 = s6 * mul + add;
        s7 = s7 * mul + add;
    }
    // The lanes have already been advanced past the last full group, so they hold the states for
    // the next eight positions; at most seven are used.
    const uint32_t rest[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int l = 0; j + l < count; ++l) p[(j + l) * stride] ^= static_cast<uint8_t>(x(rest[l]));
}

} // namespace

bool DescrambleDataBuffer(uint8_t *buffer, int32_t start, int32_t end, int32_t passCount, const uint8_t *seeds,
                          int32_t mode, uint8_t *checkByte, const std::string &fileName) {
    if (passCount > 3) passCount = 3;
    if (passCount < 0) passCount = 0;
    if (start < 0) start = 0;
    // Seeds are looked at only when there are passes, so a check-only call with 0 passes may hand
    // in a null pointer.
    if (passCount >= 1) {
        bool allZero = true;
        for (int k = 0; k < passCount; ++k)
            if (seeds[k] != 0) allZero = false;
        // This leaves before the mode is considered, so no sum is stored or compared either.
        if (allZero) return true;
    }
    if (mode < 0 && checkByte) *checkByte = SumBytes(buffer, start, end);
    static const int kStride[3] = {1, 2, 5};
    for (int k = 0; k < passCount; ++k) {
        const int stride = kStride[k];
        // Rounds up so that a last partial stride still counts: 11 bytes at stride 5 give (11 + 4)
        // / 5 = 3 positions, namely offsets 0, 5 and 10.
        const int64_t count = end > start ? (int64_t(end) - start + stride - 1) / stride : 0;
        // A zero seed next to a non-zero one still runs its pass. The seeds' order matters because
        // each is tied to its stride.
        XorCrtStream(buffer + start, count, stride, seeds[k]);
        // The run time's generator is left where the pass ended.
        CrtSrand(JumpCrtState(seeds[k], static_cast<uint64_t>(count)));
    }
    if (mode > 0 && checkByte && SumBytes(buffer, start, end) != *checkByte) {
        HandleBrokenDataFile(fileName);
        return false;
    }
    return true;
}

void DescrambleDataBody(const DataFileHeader &header) {
    if (header.plain) return;
    DataReader &r = GetDataReader();
    // A file that ends with its header has no body to transform.
    if (r.buffer.size() <= header.bodyStart) return;
    DescrambleDataBuffer(r.buffer.data(), static_cast<int32_t>(header.bodyStart), static_cast<int32_t>(r.buffer.size()),
                         3, header.seeds, 0, nullptr, std::string());
}

bool BeginDataFile(DataFileKind kind, DataFileHeader &header) {
    DataReader &r = GetDataReader();
    if (!ParseDataFileHeader(r.buffer, kind, header)) return false;
    DescrambleDataBody(header);
    // Set from this file's header before any string is read, since ReadString converts according
    // to this flag, which otherwise keeps the previous file's value.
    r.utf8 = header.utf8 ? 1 : 0;
    r.position = header.bodyStart;
    return true;
}

bool VerifyDataBody(const DataFileHeader &header, size_t end, const std::string &fileName) {
    // Without any seed the check byte is not compared and the body is accepted as it is.
    if (!header.AnySeed()) return true;
    DataReader &r = GetDataReader();
    if (end > r.buffer.size()) end = r.buffer.size();
    uint8_t check = header.checkByte;
    // Zero passes leave the bytes untouched and the positive mode compares their sum. The check
    // byte is copied first because the parameter is a non-const pointer and the header is const.
    return DescrambleDataBuffer(r.buffer.data(), static_cast<int32_t>(header.bodyStart), static_cast<int32_t>(end), 0,
                                nullptr, 3, &check, fileName);
}

std::string MoveBrokenDataFile(const std::string &fileName) { return MoveDataFileAside(fileName, ".broken"); }

std::string MoveDataFileAside(const std::string &fileName, const std::string &suffix) {
    const DataServices &s = GetDataServices();
    if (!s.renameFile) return std::string();
    std::string target = fileName + suffix;
    for (int attempt = 0; attempt < kBrokenRenameAttempts; ++attempt) {
        if (s.renameFile(fileName, target)) return target;
        // The suffix grows by one letter per failed attempt, so broken files set aside earlier
        // keep their names.
        target += "x";
    }
    return std::string();
}

void HandleBrokenDataFile(const std::string &fileName) {
    MoveBrokenDataFile(fileName);
    const DataServices &s = GetDataServices();
    std::string line1 = FormatDataText(
        DataMessageText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"), {fileName});
    if (s.reportBeforeExit)
        s.reportBeforeExit(line1);
    else if (s.reportError)
        s.reportError(true, line1, std::string(), std::string());
    // If the installed exit returns, control goes back to DescrambleDataBuffer, which then reports
    // false.
    if (s.exitProcess) s.exitProcess(1);
}
