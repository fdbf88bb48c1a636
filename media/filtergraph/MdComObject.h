// The object model of the media filter graph: the inner (non-delegating) unknown MD_CUnknown that
// every filter, pin and allocator is built on, the count of live objects, the type-information
// cache that serves IDispatch from the platform's type library, the copy of a returned wide string,
// and filter registration through the platform's filter mapper.
//
// Ownership is explicit: InnerAddRef never raises the count and the count starts at 0, so the
// platform's AddRef and Release calls never end such an object's life; whoever created it destroys
// it (after the filter graph has released it). Enumerators and samples are plain MD_IUnknown
// classes with true reference counts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "MdFilterGraphWinApi.h"
#include "MdFilterInterfaces.h"

struct MD_INonDelegatingUnknown {
    virtual MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) = 0;
    virtual MD_ULONG MD_COMCALL InnerAddRef() = 0;
    virtual MD_ULONG MD_COMCALL InnerRelease() = 0;

protected:
    ~MD_INonDelegatingUnknown() = default;
};

// Its destruction counts a live object less; the last one frees the type library's module.
class MD_CBaseObject {
public:
    MD_CBaseObject(const MD_CBaseObject &) = delete;
    MD_CBaseObject &operator=(const MD_CBaseObject &) = delete;

protected:
    MD_CBaseObject() = default;
    ~MD_CBaseObject();
};

class MD_CUnknown : public MD_INonDelegatingUnknown, public MD_CBaseObject {
public:
    // `outer`: the unknown that receives the IUnknown calls of the object's interfaces (aggregation);
    // null: the object's own inner methods do.
    explicit MD_CUnknown(MD_IUnknown *outer);
    virtual ~MD_CUnknown();

    // IID_IUnknown gives the inner unknown itself (not the outer one); everything else E_NOINTERFACE.
    // Every derived InnerQueryInterface ends here for the iids it does not know.
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override;
    // The count, or 1 when it is below 2; the count does not change.
    MD_ULONG MD_COMCALL InnerAddRef() override;
    // Lowers the count; when it was 1 the object is destroyed and 0 returned; else the new count, or 1
    // when it is below 2 (unsigned).
    MD_ULONG MD_COMCALL InnerRelease() override;

    int32_t ReferenceCount() const { return referenceCount_.load(); }
    MD_IUnknown *Outer() const { return outer_; }

protected:
    // The IUnknown slots of every interface sub-object: the outer unknown when there is one, else
    // the object's own inner methods.
    MD_HRESULT OwnerQueryInterface(const MD_GUID &iid, void **out) {
        return outer_ ? outer_->QueryInterface(iid, out) : InnerQueryInterface(iid, out);
    }
    MD_ULONG OwnerAddRef() { return outer_ ? outer_->AddRef() : InnerAddRef(); }
    MD_ULONG OwnerRelease() { return outer_ ? outer_->Release() : InnerRelease(); }

private:
    MD_IUnknown *outer_;
    std::atomic<int32_t> referenceCount_{0};
};

// The three IUnknown slots of the interface sub-objects of an MD_CUnknown class.
#define MD_DECLARE_IUNKNOWN                                                                                     \
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {                            \
        return OwnerQueryInterface(iid, out);                                                                  \
    }                                                                                                          \
    MD_ULONG MD_COMCALL AddRef() override { return OwnerAddRef(); }                                            \
    MD_ULONG MD_COMCALL Release() override { return OwnerRelease(); }

// Stores `object` in *out and add-references it: QueryInterface's answer for a known iid.
template <class Interface> MD_HRESULT AnswerInterface(Interface *object, void **out) {
    if (!out) return MD_E_POINTER;
    *out = object;
    object->AddRef();
    return MD_S_OK;
}

// A class whose objects live on the ordinary heap of g_FilterGraphWinApi (created with
// new (std::nothrow)).
struct FilterGraphHeapObject {
    static void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
        return g_FilterGraphWinApi.AllocObjectMemory(bytes);
    }
    static void operator delete(void *block) noexcept { g_FilterGraphWinApi.FreeObjectMemory(block); }
    static void operator delete(void *block, const std::nothrow_t &) noexcept {
        g_FilterGraphWinApi.FreeObjectMemory(block);
    }
};

// A plain interface object with a true reference count (the enumerators): QueryInterface answers
// its interface `Iid` and IID_IUnknown with itself; Release destroys it at 0. Created with
// new (std::nothrow) on the ordinary heap of g_FilterGraphWinApi, with a count of 1.
template <class Interface, const MD_GUID &Iid> class CountedInterface : public Interface, public FilterGraphHeapObject {
public:
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        if (!out) return MD_E_POINTER;
        if (iid == Iid || iid == MD_IID_IUnknown) return AnswerInterface(static_cast<Interface *>(this), out);
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return static_cast<MD_ULONG>(++referenceCount_); }
    MD_ULONG MD_COMCALL Release() override {
        const int32_t count = --referenceCount_;
        if (count == 0) delete this;
        return static_cast<MD_ULONG>(count);
    }

protected:
    CountedInterface() = default;
    virtual ~CountedInterface() = default;

private:
    std::atomic<int32_t> referenceCount_{1};
};

// The number of MD_CUnknown objects constructed and not yet destroyed.
int32_t LiveObjectCount();
// The module of "OleAut32.dll" while the type-information cache holds it, else null.
void *TypeLibraryModule();

// One cached ITypeInfo of an interface of the DirectShow control type library, for an object that
// serves IDispatch. Filled on first use without a lock (the graph manager's thread); released with
// its owner.
class DispatchTypeInfo {
public:
    DispatchTypeInfo() = default;
    ~DispatchTypeInfo();
    DispatchTypeInfo(const DispatchTypeInfo &) = delete;
    DispatchTypeInfo &operator=(const DispatchTypeInfo &) = delete;

    // IDispatch::GetTypeInfo for the interface `iid`: index 0 only (TYPE_E_ELEMENTNOTFOUND else).
    MD_HRESULT GetTypeInfo(const MD_GUID &iid, uint32_t index, uint32_t locale, MD_ITypeInfo **out);
    // IDispatch::GetIDsOfNames, answered for the interface `iid` whatever the caller's iid.
    MD_HRESULT GetIDsOfNames(const MD_GUID &iid, char16_t **names, uint32_t count, uint32_t locale, int32_t *ids);
    MD_ITypeInfo *Cached() const { return info_; }

private:
    MD_HRESULT Fill(const MD_GUID &iid, uint32_t locale);
    MD_ITypeInfo *info_ = nullptr;
};

// The type library's file, looked for in the system folder when the registered library cannot be
// loaded.
extern const char16_t *const kControlTypeLibraryFile;

// A task-memory copy of `source` (with its terminator) in *out; the caller frees it with CoTaskMemFree.
MD_HRESULT DuplicateWideString(const char16_t *source, char16_t **out);
// A copy of `source` on the ordinary heap (FreeObjectMemory), or null (also for a null source).
char16_t *CopyNameToHeap(const char16_t *source);

// Filter registration from a filter's setup record. All three give S_FALSE for a null record.
// RegisterFromSetupData: the mapper's UnregisterFilter, then (when registering) RegisterFilter and
// each pin and media type, stopping at the first failure; the last result, "file not found" as S_OK.
MD_HRESULT RegisterFromSetupData(const MD_AMOVIESETUP_FILTER *record, MD_IFilterMapper *mapper, bool doRegister);
// IAMovieSetup::Register through the system's filter mapper; S_OK whatever the mapper said.
MD_HRESULT RegisterFilterSetup(const MD_AMOVIESETUP_FILTER *record);
// IAMovieSetup::Unregister through the system's filter mapper.
MD_HRESULT UnregisterFilterSetup(const MD_AMOVIESETUP_FILTER *record);
