/*
 * Supplies the COM groundwork for filter objects: a count of live objects, the non-delegating
 * unknown, type information for dispatch interfaces, string copies and filter registration.
 * Constructing an MD_CUnknown raises the shared count and the MD_CBaseObject destructor lowers it;
 * at zero the library that DispatchTypeInfo::Fill loaded is let go, and a later Fill loads it
 * again. DispatchTypeInfo calls Fill on first need and answers later calls from the type info it
 * kept. Registration walks a setup record and passes its contents to the filter mapper, which
 * WithFilterMapper creates and releases around the work.
 */
#include "MdComObject.h"

#include <cstring>

#include "MdFilterGraphWinApi.h"

namespace {

std::atomic<int32_t> g_liveObjectCount{0};
void *g_typeLibraryModule = nullptr; // filled without a lock, on the graph manager's thread

constexpr uint32_t kSystemFolderUnits = 260;
constexpr uint32_t kErrorInsufficientBuffer = 122;

// "file not found" from the filter mapper counts as success.
MD_HRESULT FoundOrSuccess(MD_HRESULT hr) { return hr == MD_HRESULT_FILE_NOT_FOUND ? MD_S_OK : hr; }

// Lets optional GUID pointers in a setup record stand for MD_GUID_NULL. The result is a reference
// to the caller's GUID, so the record must outlive its use.
const MD_GUID &GuidOrNull(const MD_GUID *guid) { return guid ? *guid : MD_GUID_NULL; }

// Call this straight after the failing call, since another system call may overwrite the thread's
// last error.
MD_HRESULT LastErrorResult() { return MdHresultFromLastError(g_FilterGraphWinApi.GetLastError()); }

// Runs `use` with the system's filter mapper between opening and closing COM on this thread; COM
// is closed only when this call opened it. Returns CoCreateInstance's failure, or what `use` gave.
template <class Use> MD_HRESULT WithFilterMapper(Use use) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    // A failure here doesn't end the work: a thread already in another apartment mode gets an
    // error, yet COM is usable on it.
    const MD_HRESULT opened = api.CoInitializeEx(nullptr, MD_COINIT_MULTITHREADED);
    MD_IFilterMapper *mapper = nullptr;
    MD_HRESULT hr = api.CoCreateInstance(MD_CLSID_FilterMapper, nullptr, MD_CLSCTX_INPROC_SERVER,
                                         MD_IID_IFilterMapper, reinterpret_cast<void **>(&mapper));
    if (MdSucceeded(hr) && mapper) {
        hr = use(mapper);
        // The mapper has to go before CoUninitialize below, which may unload the server that
        // implements it.
        mapper->Release();
    }
    api.CoFreeUnusedLibraries();
    // S_FALSE, meaning COM was already open in this mode, also counts as success and needs its
    // matching CoUninitialize.
    if (MdSucceeded(opened)) api.CoUninitialize();
    return hr;
}

} // namespace

// ---- MD_CBaseObject, MD_CUnknown -------------------------------------------------------------

MD_CBaseObject::~MD_CBaseObject() {
    // fetch_sub returns the value before the subtraction, so 1 means the last object is going; a
    // drop from 3 to 2 leaves the library loaded.
    if (g_liveObjectCount.fetch_sub(1) == 1 && g_typeLibraryModule) {
        g_FilterGraphWinApi.FreeLibrary(g_typeLibraryModule);
        g_typeLibraryModule = nullptr;
    }
}

MD_CUnknown::MD_CUnknown(MD_IUnknown *outer) : outer_(outer) { g_liveObjectCount.fetch_add(1); }

MD_CUnknown::~MD_CUnknown() = default;

MD_HRESULT MD_COMCALL MD_CUnknown::InnerQueryInterface(const MD_GUID &iid, void **out) {
    if (!out) return MD_E_POINTER;
    if (iid == MD_IID_IUnknown) {
        MD_INonDelegatingUnknown *inner = this;
        *out = inner;
        inner->InnerAddRef();
        return MD_S_OK;
    }
    *out = nullptr;
    return MD_E_NOINTERFACE;
}

MD_ULONG MD_COMCALL MD_CUnknown::InnerAddRef() {
    const MD_ULONG count = static_cast<MD_ULONG>(referenceCount_.load());
    return count < 2 ? 1 : count;
}

MD_ULONG MD_COMCALL MD_CUnknown::InnerRelease() {
    const int32_t count = referenceCount_.fetch_sub(1) - 1;
    if (count == 0) {
        referenceCount_.store(1);
        delete this;
        return 0;
    }
    const MD_ULONG result = static_cast<MD_ULONG>(count);
    // Counts below 2 are reported as 1, so a caller sees 0 only when the object has been deleted.
    return result < 2 ? 1 : result;
}

int32_t LiveObjectCount() { return g_liveObjectCount.load(); }
void *TypeLibraryModule() { return g_typeLibraryModule; }

// ---- DispatchTypeInfo ------------------------------------------------------------------------

const char16_t *const kControlTypeLibraryFile = u"control.tlb";

DispatchTypeInfo::~DispatchTypeInfo() {
    if (info_) info_->Release();
}

// Tries the registered type library, version 1.0, first and falls back to the file in the system
// folder. On any failure info_ stays null, so the next call tries again.
MD_HRESULT DispatchTypeInfo::Fill(const MD_GUID &iid, uint32_t locale) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    if (!g_typeLibraryModule) {
        g_typeLibraryModule = api.LoadLibraryA("OleAut32.dll");
        if (!g_typeLibraryModule) return LastErrorResult();
    }
    const auto loadRegistered =
        reinterpret_cast<MD_LoadRegTypeLibFunc>(api.GetProcAddress(g_typeLibraryModule, "LoadRegTypeLib"));
    if (!loadRegistered) return LastErrorResult();
    MD_ITypeLib *library = nullptr;
    if (MdFailed(loadRegistered(MD_LIBID_DirectShowControl, 1, 0, locale, &library))) {
        const auto loadFile =
            reinterpret_cast<MD_LoadTypeLibFunc>(api.GetProcAddress(g_typeLibraryModule, "LoadTypeLib"));
        if (!loadFile) return LastErrorResult();
        // Only the system folder's copy, never one the search order finds elsewhere.
        const int32_t nameUnits = api.lstrlenW(kControlTypeLibraryFile);
        // The folder takes at most 259 units, then come the backslash, the 11 units of the name
        // and the terminator: 272 of the 276 available.
        char16_t path[kSystemFolderUnits + 16];
        const uint32_t folderUnits = api.GetSystemDirectoryW(path, kSystemFolderUnits);
        if (folderUnits == 0) return LastErrorResult();
        // When the buffer is too small the call returns the size it needs and not a failure, so
        // the error code is supplied by hand.
        if (folderUnits >= kSystemFolderUnits) return MdHresultFromLastError(kErrorInsufficientBuffer);
        path[folderUnits] = u'\\';
        // With C:\Windows\System32, 19 units long, the backslash lands at index 19 and the name
        // starts at 20. The extra unit copied is the terminator.
        std::memcpy(path + folderUnits + 1, kControlTypeLibraryFile, (nameUnits + 1) * sizeof(char16_t));
        library = nullptr;
        const MD_HRESULT hr = loadFile(path, &library);
        if (MdFailed(hr)) return hr;
    }
    info_ = nullptr;
    const MD_HRESULT hr = library->GetTypeInfoOfGuid(iid, &info_);
    // The type info holds its own reference, so the library can be released whether or not the
    // lookup succeeded.
    library->Release();
    if (MdFailed(hr)) {
        info_ = nullptr;
        return hr;
    }
    return MD_S_OK;
}

// Only index 0 exists. The first successful Fill fixes the interface and locale, and later calls
// get that same type info whatever iid they pass, so keep one object per interface. The caller
// must release the result.
MD_HRESULT DispatchTypeInfo::GetTypeInfo(const MD_GUID &iid, uint32_t index, uint32_t locale, MD_ITypeInfo **out) {
    if (!out) return MD_E_POINTER;
    *out = nullptr;
    if (index != 0) return MD_TYPE_E_ELEMENTNOTFOUND;
    if (!info_) {
        const MD_HRESULT hr = Fill(iid, locale);
        if (MdFailed(hr)) return hr;
    }
    info_->AddRef();
    *out = info_;
    return MD_S_OK;
}

MD_HRESULT DispatchTypeInfo::GetIDsOfNames(const MD_GUID &iid, char16_t **names, uint32_t count, uint32_t locale,
                                           int32_t *ids) {
    if (!info_) {
        const MD_HRESULT hr = Fill(iid, locale);
        if (MdFailed(hr)) return hr;
    }
    MD_ITypeInfo *info = info_;
    info->AddRef();
    const MD_HRESULT hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

// ---- Strings ---------------------------------------------------------------------------------

MD_HRESULT DuplicateWideString(const char16_t *source, char16_t **out) {
    if (!out) return MD_E_POINTER;
    // Three characters need (3 + 1) * 2 = 8 bytes. lstrlenW gives 0 for null, so a null source
    // yields room for the terminator alone and becomes an empty string. The caller frees the copy
    // with CoTaskMemFree.
    const size_t bytes = (static_cast<size_t>(g_FilterGraphWinApi.lstrlenW(source)) + 1) * sizeof(char16_t);
    *out = static_cast<char16_t *>(g_FilterGraphWinApi.CoTaskMemAlloc(bytes));
    if (!*out) return MD_E_OUTOFMEMORY;
    if (source)
        std::memcpy(*out, source, bytes);
    else
        (*out)[0] = 0;
    return MD_S_OK;
}

// Unlike DuplicateWideString, a null source gives null here, so a null result can mean either no
// name or no memory.
char16_t *CopyNameToHeap(const char16_t *source) {
    if (!source) return nullptr;
    const size_t bytes = (static_cast<size_t>(g_FilterGraphWinApi.lstrlenW(source)) + 1) * sizeof(char16_t);
    char16_t *copy = static_cast<char16_t *>(g_FilterGraphWinApi.AllocObjectMemory(bytes));
    if (copy) std::memcpy(copy, source, bytes);
    return copy;
}

// ---- Registration ----------------------------------------------------------------------------

MD_HRESULT RegisterFromSetupData(const MD_AMOVIESETUP_FILTER *record, MD_IFilterMapper *mapper, bool doRegister) {
    if (!record) return MD_S_FALSE;
    const MD_GUID &classId = GuidOrNull(record->clsID);
    // Removing the old entry first keeps stale pins from surviving. When registering, this result
    // is overwritten, so a filter that wasn't registered yet is no obstacle.
    MD_HRESULT hr = mapper->UnregisterFilter(classId);
    if (doRegister) {
        hr = mapper->RegisterFilter(classId, record->strName, record->dwMerit);
        // The first failure ends both loops and is returned, leaving what was registered so far in
        // place. Two pins with three types each make 2 RegisterPin and 6 RegisterPinType calls.
        for (uint32_t p = 0; MdSucceeded(hr) && p < record->nPins; ++p) {
            const MD_AMOVIESETUP_PIN &pin = record->lpPin[p];
            hr = mapper->RegisterPin(classId, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                     GuidOrNull(pin.clsConnectsToFilter), pin.strConnectsToPin);
            for (uint32_t t = 0; MdSucceeded(hr) && t < pin.nMediaTypes; ++t)
                hr = mapper->RegisterPinType(classId, pin.strName, GuidOrNull(pin.lpMediaType[t].clsMajorType),
                                             GuidOrNull(pin.lpMediaType[t].clsMinorType));
        }
    }
    return FoundOrSuccess(hr);
}

MD_HRESULT RegisterFilterSetup(const MD_AMOVIESETUP_FILTER *record) {
    if (!record) return MD_S_FALSE;
    WithFilterMapper([record](MD_IFilterMapper *mapper) { return RegisterFromSetupData(record, mapper, true); });
    return MD_S_OK;
}

MD_HRESULT UnregisterFilterSetup(const MD_AMOVIESETUP_FILTER *record) {
    if (!record) return MD_S_FALSE;
    // The inner conversion covers a filter that isn't registered; the outer one covers the same
    // code coming from creating the mapper.
    return FoundOrSuccess(WithFilterMapper([record](MD_IFilterMapper *mapper) {
        return FoundOrSuccess(mapper->UnregisterFilter(GuidOrNull(record->clsID)));
    }));
}
