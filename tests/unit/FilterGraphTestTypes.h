// Media-type records for the filter graph's tests, built from a short description, a counting
// IUnknown for pUnk, and a count of the task memory that goes through the filter graph's table.
#pragma once

#include "MdFilterGraphWinApi.h"
#include "MdFilterInterfaces.h"
#include "MdMediaType.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

// ---- Media types -----------------------------------------------------------------------------

inline MD_GUID TestGuid(uint32_t n) {
    return MD_GUID{n, 0x7E57, 0x11F0, {0x80, 0x00, 0x5A, 0x65, 0x76, 0x75, 0x64, 0x21}};
}

struct TestTypeSpec {
    TestTypeSpec(MD_GUID major_ = MD_GUID_NULL, MD_GUID sub_ = MD_GUID_NULL, MD_GUID format_ = MD_GUID_NULL,
                 std::vector<uint8_t> block_ = {}, uint32_t sampleSize_ = 1)
        : major(major_), sub(sub_), format(format_), block(std::move(block_)), sampleSize(sampleSize_) {}
    MD_GUID major;
    MD_GUID sub;
    MD_GUID format;
    std::vector<uint8_t> block; // the format block (none when empty)
    uint32_t sampleSize;
};

// Fills `type` from the description: the format block in task memory.
inline void FillTypeRecord(MD_AM_MEDIA_TYPE *type, const TestTypeSpec &spec) {
    InitTypeRecord(type);
    type->majortype = spec.major;
    type->subtype = spec.sub;
    type->formattype = spec.format;
    type->lSampleSize = spec.sampleSize;
    if (!spec.block.empty()) {
        type->pbFormat = static_cast<uint8_t *>(g_FilterGraphWinApi.CoTaskMemAlloc(spec.block.size()));
        if (type->pbFormat) {
            std::memcpy(type->pbFormat, spec.block.data(), spec.block.size());
            type->cbFormat = static_cast<uint32_t>(spec.block.size());
        }
    }
}

// A record held by a test, made from a description.
class TestType : public OwnedMediaType {
public:
    explicit TestType(const TestTypeSpec &spec) { FillTypeRecord(&type, spec); }
};

// ---- Counting objects ------------------------------------------------------------------------

// An IUnknown that counts its references and is never destroyed by them.
class CountingUnknown final : public MD_IUnknown {
public:
    std::atomic<int> references{1};
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        if (iid == MD_IID_IUnknown) {
            *out = this;
            AddRef();
            return MD_S_OK;
        }
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++references); }
    MD_ULONG MD_COMCALL Release() override { return static_cast<MD_ULONG>(--references); }
};

// Counts the task-memory blocks (CoTaskMemAlloc minus CoTaskMemFree of non-null blocks) that go
// through the filter graph's table for its life, forwarding to the table it found.
class TaskMemoryCount {
public:
    TaskMemoryCount() {
        previous_ = g_FilterGraphWinApi;
        Outstanding() = 0;
        Previous() = &previous_;
        g_FilterGraphWinApi.CoTaskMemAlloc = [](size_t bytes) {
            void *block = Previous()->CoTaskMemAlloc(bytes);
            if (block) ++Outstanding();
            return block;
        };
        g_FilterGraphWinApi.CoTaskMemFree = [](void *block) {
            if (block) --Outstanding();
            Previous()->CoTaskMemFree(block);
        };
    }
    ~TaskMemoryCount() {
        g_FilterGraphWinApi.CoTaskMemAlloc = previous_.CoTaskMemAlloc;
        g_FilterGraphWinApi.CoTaskMemFree = previous_.CoTaskMemFree;
    }
    TaskMemoryCount(const TaskMemoryCount &) = delete;
    TaskMemoryCount &operator=(const TaskMemoryCount &) = delete;
    int Blocks() const { return Outstanding(); }

private:
    static std::atomic<int> &Outstanding() {
        static std::atomic<int> count{0};
        return count;
    }
    static const FILTER_GRAPH_WIN_API *&Previous() {
        static const FILTER_GRAPH_WIN_API *previous = nullptr;
        return previous;
    }
    FILTER_GRAPH_WIN_API previous_;
};
