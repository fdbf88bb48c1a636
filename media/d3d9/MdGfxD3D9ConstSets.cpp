// The shader constant sets: which set supplies each register, the used ranges of each set, and
// the device calls of the six register files.
#include "MdGfxD3D9ConstSets.h"

#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"

#include <cstring>

// Keeps three things in step for each kind of register: the values each set wrote, the number of
// the set that supplies each register, and a copy of what was handed to the device. Writes land in
// a set's own layer first and go on to the device only through the supplier table, so an inactive
// or covered set can be filled ahead of its use. Selecting works from the recorded ranges, while
// giving registers back works from the per-register used flags, so both records must be kept up.
// Initialise a record before any other call, since zeroed memory would name set 0 as supplier
// everywhere.
SHADER_CONST_SETS_D3D9 g_D3D9ConstSets;

namespace {

// Indexed by the kind constants of the header, so the order must follow that enum; the sizes below
// are in bytes.
constexpr int kRegisterCount[D3D9_CONST_KIND_NUM] = {256, 16, 16, 224, 16, 16};
constexpr int kRegisterSize[D3D9_CONST_KIND_NUM] = {16, 16, 4, 16, 16, 4};

bool ValidKind(int kind) { return kind >= 0 && kind < D3D9_CONST_KIND_NUM; }
bool ValidSet(int set) { return set >= 0 && set < D3D9_CONST_SET_NUM; }
bool ValidRange(int kind, int first, int count) {
    // The count is subtracted from the limit rather than added to first, so a huge first or count
    // cannot overflow the sum. For 16 registers, first 14 with count 2 passes (14 <= 14) and count
    // 3 fails.
    return ValidKind(kind) && first >= 0 && count >= 0 && first <= kRegisterCount[kind] - count;
}

// One device call of the kind.
void Send(int kind, int first, const void *values, int count) {
    const uint32_t start = uint32_t(first), n = uint32_t(count);
    const float *f = static_cast<const float *>(values);
    // BOOL registers are 32-bit integers in Direct3D, so they share the integer view of the bytes.
    const int32_t *i = static_cast<const int32_t *>(values);
    switch (kind) {
    case D3D9_CONST_VS_FLOAT: DeviceSetVertexShaderConstantF_D3D9(start, f, n); break;
    case D3D9_CONST_VS_INT: DeviceSetVertexShaderConstantI_D3D9(start, i, n); break;
    case D3D9_CONST_VS_BOOL: DeviceSetVertexShaderConstantB_D3D9(start, i, n); break;
    case D3D9_CONST_PS_FLOAT: DeviceSetPixelShaderConstantF_D3D9(start, f, n); break;
    case D3D9_CONST_PS_INT: DeviceSetPixelShaderConstantI_D3D9(start, i, n); break;
    case D3D9_CONST_PS_BOOL: DeviceSetPixelShaderConstantB_D3D9(start, i, n); break;
    default: break;
    }
}

// The registers [first, first + count) gathered from their suppliers (zero without one).
void Gather(const SHADER_CONST_SETS_D3D9 *s, int kind, int first, int count, uint8_t *out) {
    const int size = kRegisterSize[kind];
    // A register without a supplier keeps these zeros in the output.
    std::memset(out, 0, size_t(count) * size_t(size));
    for (int r = first; r < first + count; ++r) {
        const int supplier = s->supplier[kind][r];
        if (supplier == D3D9_CONST_NO_SUPPLIER) continue;
        std::memcpy(out + size_t(r - first) * size_t(size), s->sets[kind][supplier].values + size_t(r) * size_t(size),
                    size_t(size));
    }
}

} // namespace

int ConstRegisterCount_D3D9(int kind) { return ValidKind(kind) ? kRegisterCount[kind] : 0; }

int InitShaderConstantSets_D3D9(SHADER_CONST_SETS_D3D9 *s) {
    std::memset(s, 0, sizeof *s);
    // Filling by bytes works because each supplier entry is one byte and the marker is 255.
    std::memset(s->supplier, D3D9_CONST_NO_SUPPLIER, sizeof s->supplier);
    for (int kind = 0; kind < D3D9_CONST_KIND_NUM; ++kind) {
        for (CONST_SET_RECORD_D3D9 &record : s->sets[kind]) {
            record.registerCount = kRegisterCount[kind];
            record.registerSize = kRegisterSize[kind];
        }
        s->device[kind].registerCount = kRegisterCount[kind];
        s->device[kind].registerSize = kRegisterSize[kind];
    }
    return 0;
}

int SelectShaderConstantSets_D3D9(SHADER_CONST_SETS_D3D9 *s, int mask) {
    // Tested before the mask is stored, so a call made without a device does not make a later one
    // with the same mask look finished.
    if (!IsDeviceCreated_D3D9()) return -1;
    if (mask == s->activeMask) return 0;
    s->activeMask = mask;
    for (int i = 0; i < D3D9_CONST_SET_NUM; ++i) s->active[i] = (mask >> i) & 1;

    uint8_t fresh[D3D9_CONST_MAX_REGISTERS];
    uint8_t values[D3D9_CONST_MAX_REGISTERS * 16];
    for (int kind = 0; kind < D3D9_CONST_KIND_NUM; ++kind) {
        std::memset(fresh, D3D9_CONST_NO_SUPPLIER, sizeof fresh);
        for (int set = 0; set < D3D9_CONST_SET_NUM; ++set) {
            if (!s->active[set]) continue;
            const CONST_SET_RECORD_D3D9 &record = s->sets[kind][set];
            // Sets are visited from low to high, so a higher set overwrites a lower one's claim
            // and the highest active user remains.
            for (int k = 0; k < record.rangeCount; ++k)
                for (int r = record.ranges[k].start; r < record.ranges[k].end; ++r) fresh[r] = uint8_t(set);
        }
        uint8_t old[D3D9_CONST_MAX_REGISTERS];
        std::memcpy(old, s->supplier[kind], sizeof old);
        std::memcpy(s->supplier[kind], fresh, sizeof fresh);
        const int count = kRegisterCount[kind], size = kRegisterSize[kind];
        for (int r = 0; r < count;) {
            // An unchanged supplier needs no sending, because its writes went out as they were
            // made. A register left with no supplier is skipped too: the device keeps its old
            // value. If set 1 used 4 to 7 and set 0 uses only 4 and 5, dropping set 1 sends just 4
            // and 5, in one run.
            if (fresh[r] == D3D9_CONST_NO_SUPPLIER || fresh[r] == old[r]) {
                ++r;
                continue;
            }
            int end = r + 1;
            while (end < count && fresh[end] != D3D9_CONST_NO_SUPPLIER && fresh[end] != old[end]) ++end;
            Gather(s, kind, r, end - r, values);
            Send(kind, r, values, end - r);
            std::memcpy(s->device[kind].values + size_t(r) * size_t(size), values, size_t(end - r) * size_t(size));
            r = end;
        }
    }
    return 0;
}

int SetShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *s, int kind, int set, int first, const void *values, int count,
                            int recordUse) {
    if (!ValidRange(kind, first, count) || !ValidSet(set) || (count > 0 && !values)) return -1;
    if (count == 0) return 0;
    CONST_SET_RECORD_D3D9 &record = s->sets[kind][set];
    // Without recordUse the range stays unknown to the selection above, so unless an earlier call
    // recorded it, the next change of mask finds no claim of this set on it.
    if (recordUse) UpdateConstantRanges_D3D9(&record, 1, first, count);
    const int size = kRegisterSize[kind];
    std::memcpy(record.values + size_t(first) * size_t(size), values, size_t(count) * size_t(size));
    int covered = 0;
    for (int r = first; r < first + count; ++r) {
        // Marked for an inactive set as well; the flag lets the set take over once it is active
        // and a higher one gives the register back.
        s->used[kind][set][r] = 1;
        if (!s->active[set]) continue;
        uint8_t &supplier = s->supplier[kind][r];
        // Equality counts as supplying, so a set that rewrites its own register sends it again.
        // With covered registers in the range, the upload gathers from the suppliers instead of
        // using the caller's values, which keeps the higher set's values on the device.
        if (supplier == D3D9_CONST_NO_SUPPLIER || supplier <= set) supplier = uint8_t(set);
        else ++covered;
    }
    // A writer wholly covered by a higher set changes only its own layer.
    if (s->active[set] && covered < count)
        UploadShaderConstants_D3D9(s, kind, first, covered ? nullptr : values, count);
    return 0;
}

int ResetShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *s, int kind, int set, int first, int count) {
    if (!ValidRange(kind, first, count) || !ValidSet(set)) return -1;
    if (count == 0) return 0;
    UpdateConstantRanges_D3D9(&s->sets[kind][set], 0, first, count);
    bool resend = false;
    for (int r = first; r < first + count; ++r) {
        // The stored bytes stay in the layer; only the claim on them is dropped.
        s->used[kind][set][r] = 0;
        uint8_t &supplier = s->supplier[kind][r];
        if (supplier != set) continue;
        // Only an active set may supply a register: an inactive one would send stale values.
        supplier = D3D9_CONST_NO_SUPPLIER;
        // The search runs downwards and stops at the first hit, the highest remaining user.
        for (int lower = set - 1; lower >= 0; --lower) {
            if (s->active[lower] && s->used[kind][lower][r]) {
                supplier = uint8_t(lower);
                resend = true;
                break;
            }
        }
    }
    // The whole range is gathered, not only the changed registers: those of other sets get their
    // current values again and those without a supplier get zero. When no register found a new
    // supplier, nothing is sent.
    if (resend) UploadShaderConstants_D3D9(s, kind, first, nullptr, count);
    return 0;
}

int UploadShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *s, int kind, int first, const void *values, int count) {
    if (!IsDeviceCreated_D3D9()) return -1;
    if (!ValidRange(kind, first, count)) return -1;
    if (count == 0) return 0;
    uint8_t gathered[D3D9_CONST_MAX_REGISTERS * 16];
    if (!values) {
        Gather(s, kind, first, count, gathered);
        values = gathered;
    }
    if (g_GraphicsState.caps.programmableShaders) Send(kind, first, values, count);
    const int size = kRegisterSize[kind];
    std::memcpy(s->device[kind].values + size_t(first) * size_t(size), values, size_t(count) * size_t(size));
    return 0;
}

int UpdateConstantRanges_D3D9(CONST_SET_RECORD_D3D9 *record, int add, int first, int count) {
    if (count <= 0 || first < 0 || first + count > D3D9_CONST_MAX_REGISTERS) return 0;
    const int end = first + count;
    // Cutting a hole splits at most one range in two, so the result is at most one longer than the
    // list it came from.
    CONST_RANGE_D3D9 out[D3D9_CONST_MAX_REGISTERS + 1];
    int n = 0;
    if (add) {
        int start = first, stop = end;
        bool placed = false;
        for (int k = 0; k < record->rangeCount; ++k) {
            const CONST_RANGE_D3D9 r = record->ranges[k];
            // Strictly less, so a range that only touches is merged. Adding [4, 6) to [0, 4) and
            // [8, 12) gives [0, 6) and [8, 12).
            if (r.end < start) {
                out[n++] = r;
            } else if (r.start > stop) {
                if (!placed) out[n++] = CONST_RANGE_D3D9{uint16_t(start), uint16_t(stop)}, placed = true;
                out[n++] = r;
            } else { // overlapping or touching: merged into the new range
                if (r.start < start) start = r.start;
                if (r.end > stop) stop = r.end;
            }
        }
        if (!placed) out[n++] = CONST_RANGE_D3D9{uint16_t(start), uint16_t(stop)};
    } else {
        for (int k = 0; k < record->rangeCount; ++k) {
            const CONST_RANGE_D3D9 r = record->ranges[k];
            if (r.end <= first || r.start >= end) {
                out[n++] = r;
                continue;
            }
            // Both parts survive when the cut lies inside: taking [4, 6) out of [0, 10) leaves [0,
            // 4) and [6, 10).
            if (r.start < first) out[n++] = CONST_RANGE_D3D9{r.start, uint16_t(first)};
            if (r.end > end) out[n++] = CONST_RANGE_D3D9{uint16_t(end), r.end};
        }
    }
    std::memcpy(record->ranges, out, size_t(n) * sizeof out[0]);
    record->rangeCount = n;
    return 0;
}

int ResendShaderConstants_D3D9(SHADER_CONST_SETS_D3D9 *s) {
    if (!IsDeviceCreated_D3D9()) return -1;
    // The null values make each upload gather from the suppliers, so unclaimed registers are sent
    // as zero.
    for (int kind = 0; kind < D3D9_CONST_KIND_NUM; ++kind) UploadShaderConstants_D3D9(s, kind, 0, nullptr, kRegisterCount[kind]);
    return 0;
}

int WriteBaseConstants_D3D9() {
    const float vertex0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pixel0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_VS_FLOAT, 0, 0, vertex0, 1, 1);
    SetShaderConstants_D3D9(&g_D3D9ConstSets, D3D9_CONST_PS_FLOAT, 0, 0, pixel0, 1, 1);
    return 0;
}

int ResetShaderConstantSets_D3D9() {
    // Set 0 is still inactive while the base constants are written, so they are only stored;
    // selecting it afterwards changes the supplier of register 0 and that sends them.
    InitShaderConstantSets_D3D9(&g_D3D9ConstSets);
    WriteBaseConstants_D3D9();
    SelectShaderConstantSets_D3D9(&g_D3D9ConstSets, 1);
    return 0;
}
