// The filter graph's object model: the inner unknown's counts and answers, aggregation, the count
// of live objects, the type-information cache (and where it finds the type library), returned
// strings, and registration through a scripted filter mapper.
#include "MdComObject.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MdFilterGraphWinApi.h"
#include "unit/FilterGraphTestQuery.h"
#include "unit/FilterGraphTestTypes.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_FilterComObjectTest {

namespace {

// An object with one interface (IPersist), aggregated when given an outer unknown.
class PersistObject final : public MD_CUnknown, public MD_IPersist {
public:
    // A null outer makes the object stand alone; otherwise the base gets the outer unknown to
    // which the interface's calls are forwarded.
    explicit PersistObject(MD_IUnknown *outer = nullptr, bool *destroyed = nullptr)
        : MD_CUnknown(outer), destroyed_(destroyed) {}
    // The flag lies outside the object, so a test can read it after the object is gone. It has to
    // outlive the object.
    ~PersistObject() override {
        if (destroyed_) *destroyed_ = true;
    }
    // Gives MD_IPersist its QueryInterface, AddRef and Release. They go to the outer unknown when
    // there is one and to the inner methods otherwise, which the first three tests check from both
    // sides.
    MD_DECLARE_IUNKNOWN
    MD_HRESULT MD_COMCALL InnerQueryInterface(const MD_GUID &iid, void **out) override {
        // The cast picks the MD_IPersist base. The object also has the inner unknown's base at
        // another address, and a caller must get the pointer whose method table fits the id it
        // asked for. Ids not known here are left to the base, which answers IUnknown with the
        // inner unknown.
        if (iid == MD_IID_IPersist) return AnswerInterface(static_cast<MD_IPersist *>(this), out);
        return MD_CUnknown::InnerQueryInterface(iid, out);
    }
    MD_HRESULT MD_COMCALL GetClassID(MD_GUID *classId) override {
        *classId = TestGuid(99);
        return MD_S_OK;
    }

private:
    // Not owned, and null when the test does not care about the object's end.
    bool *destroyed_;
};

// An outer unknown that records the calls forwarded to it.
class RecordingOuter final : public MD_IUnknown {
public:
    std::vector<std::string> calls;
    // Logs just the first field of the id, in decimal, so the expected strings stay short. It
    // refuses the request, which shows that a forwarded query does not fall back to the object
    // behind it.
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &iid, void **out) override {
        calls.push_back("QueryInterface " + std::to_string(iid.data1));
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    // AddRef and Release return the fixed values 5 and 4 instead of counting. A test that sees
    // these numbers knows that the answer came from the outer unknown and not from the object.
    MD_ULONG MD_COMCALL AddRef() override {
        calls.push_back("AddRef");
        return 5;
    }
    MD_ULONG MD_COMCALL Release() override {
        calls.push_back("Release");
        return 4;
    }
};

} // namespace

// Pins the exact numbers the inner counts give. InnerAddRef answers 1 while the count stays at 0;
// two releases then lead to -1 and -2. AddRef on the interface answers the same -2, and Release
// goes on to -3. The count passes below zero without the destructor running.
TEST(FilterComObject, InnerCountsNeverEndTheObject) {
    bool destroyed = false;
    auto *object = new PersistObject(nullptr, &destroyed);
    EXPECT_EQ(object->InnerAddRef(), 1u);
    EXPECT_EQ(object->ReferenceCount(), 0);
    // The count is signed but returned unsigned, so -1 is seen here as 0xFFFFFFFF and the next -2
    // as 0xFFFFFFFE.
    EXPECT_EQ(object->InnerRelease(), 0xFFFFFFFFu);
    EXPECT_EQ(object->ReferenceCount(), -1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->InnerRelease(), 0xFFFFFFFEu);
    // The interface's AddRef and Release are the inner ones.
    MD_IPersist *persist = object;
    EXPECT_EQ(persist->AddRef(), 0xFFFFFFFEu);
    EXPECT_EQ(persist->Release(), 0xFFFFFFFDu);
    EXPECT_FALSE(destroyed);
    delete object; // its creator ends it
    EXPECT_TRUE(destroyed);
}

// Asks twice for the same ids, once at InnerQueryInterface and once through the interface. Without
// an outer unknown both ways must lead to the same pointers. The object can live on the stack
// because releasing it does not delete it.
TEST(FilterComObject, AnswersItsInterfacesAndTheInnerUnknown) {
    PersistObject object;
    // The inner unknown and, through the interface, the same answers.
    ExpectQueryAnswers({[&object](const MD_GUID &iid, void **out) { return object.InnerQueryInterface(iid, out); },
                        Asking(static_cast<MD_IPersist *>(&object))},
                       {
                           {"IUnknown: the inner unknown", MD_IID_IUnknown,
                            static_cast<MD_INonDelegatingUnknown *>(&object)},
                           {"IPersist", MD_IID_IPersist, static_cast<MD_IPersist *>(&object)},
                           {"unknown iid", MD_IID_IPin, nullptr},
                       });
}

TEST(FilterComObject, AggregatedInterfacesCallTheOuterUnknown) {
    // Declared before the object, so it is still there when the object that points to it is
    // destroyed.
    RecordingOuter outer;
    PersistObject object(&outer);
    MD_IPersist *persist = &object;
    void *out = nullptr;
    // The outer unknown refuses this request even though the object has IPersist, because the call
    // does not reach the object's own InnerQueryInterface.
    persist->QueryInterface(MD_IID_IPersist, &out);
    EXPECT_EQ(persist->AddRef(), 5u);
    EXPECT_EQ(persist->Release(), 4u);
    // 268 is 0x10C, the first field of the IPersist id, as RecordingOuter logs it.
    EXPECT_EQ(outer.calls, (std::vector<std::string>{"QueryInterface 268", "AddRef", "Release"}));
    // The inner unknown still answers for itself.
    EXPECT_EQ(object.InnerQueryInterface(MD_IID_IPersist, &out), MD_S_OK);
    // The inner query goes round the outer unknown and finds the object's own interface, the same
    // pointer the test already holds.
    EXPECT_EQ(out, persist);
    EXPECT_EQ(outer.calls.size(), 4u); // AnswerInterface's AddRef went to the owner
}

TEST(FilterComObject, CountsLiveObjects) {
    // The counts are compared with this starting value, so objects left alive elsewhere do not
    // disturb the test.
    const int32_t start = LiveObjectCount();
    {
        // Objects on the stack and on the heap count alike: the number follows construction and
        // destruction, not references.
        PersistObject a, b;
        EXPECT_EQ(LiveObjectCount(), start + 2);
        auto *c = new PersistObject;
        EXPECT_EQ(LiveObjectCount(), start + 3);
        delete c;
        EXPECT_EQ(LiveObjectCount(), start + 2);
    }
    EXPECT_EQ(LiveObjectCount(), start);
}

// ---- Type information ------------------------------------------------------------------------

namespace {

// Type information that counts its references but does not delete itself at zero, since it is a
// plain member of FakeTypeLib. Apart from GetIDsOfNames, the methods of the type information
// proper answer MD_E_NOTIMPL.
class FakeTypeInfo final : public MD_ITypeInfo {
public:
    // Starts at 1 for the fake itself. What lies above 1 is held by the cache or by the test.
    int references = 1;
    std::vector<std::u16string> askedNames;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    MD_HRESULT MD_COMCALL GetTypeAttr(void **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetTypeComp(void **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetFuncDesc(uint32_t, void **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetVarDesc(uint32_t, void **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetNames(int32_t, void **, uint32_t, uint32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetRefTypeOfImplType(uint32_t, uint32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetImplTypeFlags(uint32_t, int32_t *) override { return MD_E_NOTIMPL; }
    // Answers 100 plus the position, so two names get 100 and 101. A test can thus see that the
    // ids came from here and kept their order.
    MD_HRESULT MD_COMCALL GetIDsOfNames(char16_t **names, uint32_t count, int32_t *ids) override {
        for (uint32_t i = 0; i < count; ++i) {
            askedNames.push_back(names[i]);
            ids[i] = 100 + static_cast<int32_t>(i);
        }
        return MD_S_OK;
    }
    MD_HRESULT MD_COMCALL Invoke(void *, int32_t, uint16_t, void *, void *, void *, uint32_t *) override {
        return MD_E_NOTIMPL;
    }
};

class FakeTypeLib final : public MD_ITypeLib {
public:
    int references = 1;
    // Handed out by address, so the library and the script around it must outlive a cache that
    // holds it.
    FakeTypeInfo info;
    // Stays the null id until the library is asked, so a match proves that the cache passed on the
    // interface it was asked for.
    MD_GUID askedGuid = MD_GUID_NULL;
    // A failure here stands for a library that loads but does not describe the interface.
    MD_HRESULT infoResult = MD_S_OK;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    MD_ULONG MD_COMCALL Release() override { return --references; }
    uint32_t MD_COMCALL GetTypeInfoCount() override { return 1; }
    MD_HRESULT MD_COMCALL GetTypeInfo(uint32_t, MD_ITypeInfo **) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetTypeInfoType(uint32_t, int32_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL GetTypeInfoOfGuid(const MD_GUID &guid, MD_ITypeInfo **out) override {
        askedGuid = guid;
        if (MdFailed(infoResult)) {
            *out = nullptr;
            return infoResult;
        }
        // The caller gets a reference of its own, as COM asks for returned interfaces. The test's
        // counts rest on it.
        info.AddRef();
        *out = &info;
        return MD_S_OK;
    }
};

// The OLE Automation library as the cache sees it: scripted loaders and their calls.
struct AutomationScript {
    bool libraryLoads = true;
    // When false, GetProcAddress does not find LoadRegTypeLib although the module itself has
    // loaded.
    bool registeredEntry = true;
    MD_HRESULT registered = MD_S_OK;  // LoadRegTypeLib
    MD_HRESULT fromFile = MD_S_OK;    // LoadTypeLib
    std::u16string systemFolder = u"D:\\Sys\\system32"; // empty: GetSystemDirectoryW fails
    FakeTypeLib library;
    // The calls in the order they were made. The tests compare the whole list, so an extra or a
    // missing call is noticed as well.
    std::vector<std::string> log;
    std::u16string fileAsked;
    // What the scripted GetLastError returns. The hooks that fail set it first, so the code under
    // test can turn it into a result.
    uint32_t lastError = 0;
};
// The entries of the API table are plain function pointers and can't capture anything, so they
// reach the current script through this pointer. It is null while no ScriptedAutomation exists.
AutomationScript *g_automation = nullptr;
// Only its address matters: it serves as a module handle that is not null.
int g_automationModule;

MD_HRESULT MD_COMCALL ScriptedLoadRegTypeLib(const MD_GUID &library, uint16_t major, uint16_t minor, uint32_t locale,
                                             MD_ITypeLib **out) {
    // Writes the library id's first field, the version and the locale, for example "LoadRegTypeLib
    // 1453877424 1.0 1033".
    g_automation->log.push_back("LoadRegTypeLib " + std::to_string(library.data1) + " " + std::to_string(major) +
                                "." + std::to_string(minor) + " " + std::to_string(locale));
    if (MdFailed(g_automation->registered)) {
        *out = nullptr;
        return g_automation->registered;
    }
    // The loader returns a reference that the caller must release. The tests check that the
    // library's count is back at 1 afterwards.
    g_automation->library.AddRef();
    *out = &g_automation->library;
    return MD_S_OK;
}
MD_HRESULT MD_COMCALL ScriptedLoadTypeLib(const char16_t *file, MD_ITypeLib **out) {
    g_automation->log.push_back("LoadTypeLib");
    // The path is kept apart from the log, so the expected logs need only the name of the call.
    g_automation->fileAsked = file;
    if (MdFailed(g_automation->fromFile)) {
        *out = nullptr;
        return g_automation->fromFile;
    }
    g_automation->library.AddRef();
    *out = &g_automation->library;
    return MD_S_OK;
}

class ScriptedAutomation {
public:
    // The member saved_ is constructed before this body runs and destroyed after the destructor's
    // body, so it spans the whole time in which the table's entries are replaced.
    explicit ScriptedAutomation(AutomationScript &script) {
        g_automation = &script;
        FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
        api.LoadLibraryA = [](const char *file) -> void * {
            g_automation->log.push_back(std::string("LoadLibraryA ") + file);
            // The number comes back in the expected result MdHresultFromLastError(126), which
            // shows that the cache reports the loader's own error.
            if (!g_automation->libraryLoads) g_automation->lastError = 126;
            return g_automation->libraryLoads ? &g_automationModule : nullptr;
        };
        api.GetProcAddress = [](void *, const char *name) -> void * {
            const std::string entry = name;
            // When registeredEntry is false this test fails and the name runs on to the error
            // below, as a name does that is not scripted at all.
            if (entry == "LoadRegTypeLib" && g_automation->registeredEntry)
                return reinterpret_cast<void *>(ScriptedLoadRegTypeLib);
            if (entry == "LoadTypeLib") return reinterpret_cast<void *>(ScriptedLoadTypeLib);
            g_automation->lastError = 127;
            return nullptr;
        };
        api.FreeLibrary = [](void *) -> int32_t {
            // Logged so that a test can tell when the module is let go, not just that it is.
            g_automation->log.push_back("FreeLibrary");
            return 1;
        };
        api.GetLastError = [] { return g_automation->lastError; };
        // Follows the three answers of the Windows function: 0 on failure, the length without the
        // terminator on success, and the size needed with the terminator when the buffer is too
        // small. For "D:\Sys\system32" success means 15.
        api.GetSystemDirectoryW = [](char16_t *buffer, uint32_t units) -> uint32_t {
            g_automation->log.push_back("GetSystemDirectoryW");
            const std::u16string &folder = g_automation->systemFolder;
            if (folder.empty()) {
                g_automation->lastError = 5;
                return 0;
            }
            // The comparison includes equality because the terminator needs a place too. A folder
            // of 300 units does not fit a buffer of 300, and the answer is then 301. No error is
            // set in this case.
            if (units <= folder.size()) return static_cast<uint32_t>(folder.size() + 1);
            std::copy(folder.begin(), folder.end(), buffer);
            buffer[folder.size()] = 0;
            return static_cast<uint32_t>(folder.size());
        };
    }
    // The hooks go through this pointer, so objects whose end calls FreeLibrary have to be
    // destroyed before the ScriptedAutomation.
    ~ScriptedAutomation() { g_automation = nullptr; }

private:
    FilterGraphWinApiOverride saved_;
};

} // namespace

TEST(FilterComObject, TypeInfoOnlyIndexZeroAndANonNullOut) {
    DispatchTypeInfo cache;
    // Starts as some pointer that is not null, so the check below can see that the refused call
    // cleared it.
    MD_ITypeInfo *out = reinterpret_cast<MD_ITypeInfo *>(&cache);
    EXPECT_EQ(cache.GetTypeInfo(MD_IID_IMediaPosition, 1, 0, &out), MD_TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cache.GetTypeInfo(MD_IID_IMediaPosition, 0, 0, nullptr), MD_E_POINTER);
    // Neither refused call may leave anything in the cache.
    EXPECT_EQ(cache.Cached(), nullptr);
}

// Runs the cache through each way a load can end. The registered library is tried first, and the
// file in the system folder follows when that library is not registered. The log shows how far
// each case got, and the reference counts show that nothing is kept too long.
TEST(FilterComObject, TypeInfoFillsFromTheRegisteredLibraryOrTheSystemFoldersFile) {
    // The strings as the hooks write them. The 1033 at the end is also the locale that the test
    // gives to GetTypeInfo.
    const std::string loadLibrary = "LoadLibraryA OleAut32.dll", registered = "LoadRegTypeLib 1453877424 1.0 1033";
    // Too long for the cache's path. The scripted hooks do not set error 122, so the result
    // expected for this folder has to be made by the cache itself.
    const std::u16string longFolder(300, u'x');
    const struct {
        const char *what;
        bool libraryLoads, registeredEntry;
        std::u16string folder;
        // Three scripted results: LoadRegTypeLib, LoadTypeLib and the library's GetTypeInfoOfGuid.
        // The result that GetTypeInfo must give stands in the next field.
        MD_HRESULT registered, fromFile, info;
        MD_HRESULT result;
        // The calls up to the end of the first GetTypeInfo. FreeLibrary is not among them because
        // the owner is still alive when the logs are compared.
        std::vector<std::string> log;
    } cases[] = {
        {"registered library", true, true, u"D:\\Sys\\system32", MD_S_OK, MD_S_OK, MD_S_OK, MD_S_OK,
         {loadLibrary, registered}},
        {"the file in the system folder", true, true, u"D:\\Sys\\system32", MD_TYPE_E_LIBNOTREGISTERED, MD_S_OK,
         MD_S_OK, MD_S_OK, {loadLibrary, registered, "GetSystemDirectoryW", "LoadTypeLib"}},
        {"no file either", true, true, u"D:\\Sys\\system32", MD_TYPE_E_LIBNOTREGISTERED, MD_TYPE_E_CANTLOADLIBRARY,
         MD_S_OK, MD_TYPE_E_CANTLOADLIBRARY, {loadLibrary, registered, "GetSystemDirectoryW", "LoadTypeLib"}},
        // Never a bare file name that the search order would look for elsewhere.
        {"no system folder", true, true, u"", MD_TYPE_E_LIBNOTREGISTERED, MD_S_OK, MD_S_OK, MdHresultFromLastError(5),
         {loadLibrary, registered, "GetSystemDirectoryW"}},
        {"a system folder too long for the path", true, true, longFolder, MD_TYPE_E_LIBNOTREGISTERED, MD_S_OK,
         MD_S_OK, MdHresultFromLastError(122), {loadLibrary, registered, "GetSystemDirectoryW"}},
        {"no interface in the library", true, true, u"D:\\Sys\\system32", MD_S_OK, MD_S_OK,
         MD_TYPE_E_ELEMENTNOTFOUND, MD_TYPE_E_ELEMENTNOTFOUND, {loadLibrary, registered}},
        {"no library", false, true, u"D:\\Sys\\system32", MD_S_OK, MD_S_OK, MD_S_OK, MdHresultFromLastError(126),
         {loadLibrary}},
        {"no entry point", true, false, u"D:\\Sys\\system32", MD_S_OK, MD_S_OK, MD_S_OK,
         MdHresultFromLastError(127), {loadLibrary}},
    };
    // If another object were still alive, the end of the owner below would not be the last one,
    // and the checks for FreeLibrary and the null module would fail.
    ASSERT_EQ(LiveObjectCount(), 0) << "the module is freed with the last live object";
    for (const auto &c : cases) {
        // A fresh script for each case, declared outside the inner block so that the cache and the
        // owner can still call into it while they are destroyed.
        AutomationScript script;
        script.libraryLoads = c.libraryLoads;
        script.registeredEntry = c.registeredEntry;
        script.systemFolder = c.folder;
        script.registered = c.registered;
        script.fromFile = c.fromFile;
        script.library.infoResult = c.info;
        ScriptedAutomation automation(script);
        {
            PersistObject owner; // a live object holds the module until the last one ends
            // Declared after the owner and so destroyed before it: the cache releases its type
            // information while the owner still keeps the module loaded.
            DispatchTypeInfo cache;
            MD_ITypeInfo *out = nullptr;
            EXPECT_EQ(cache.GetTypeInfo(MD_IID_IMediaPosition, 0, 1033, &out), c.result) << c.what;
            EXPECT_EQ(script.log, c.log) << c.what;
            // The other cases do not get as far as the file, so they have no path to compare.
            if (c.log.back() == "LoadTypeLib") {
                EXPECT_EQ(script.fileAsked, u"D:\\Sys\\system32\\control.tlb") << c.what;
            }
            // From 1 to 2 when a loader hands the library out, and back to 1. It also holds where
            // no loader succeeded, since the count was then not raised.
            EXPECT_EQ(script.library.references, 1) << c.what; // the library is let go at once
            if (MdSucceeded(c.result)) {
                EXPECT_EQ(out, &script.library.info) << c.what;
                EXPECT_EQ(script.library.askedGuid, MD_IID_IMediaPosition) << c.what;
                // 1 for the fake itself, 1 for the cache and 1 for the pointer just returned.
                EXPECT_EQ(script.library.info.references, 3) << c.what; // the cache's and ours
                out->Release();
                // Cached: no second load.
                EXPECT_EQ(cache.GetTypeInfo(MD_IID_IMediaPosition, 0, 1033, &out), MD_S_OK) << c.what;
                out->Release();
                // An unchanged length means that the second request made no call to the loaders at
                // all.
                EXPECT_EQ(script.log.size(), c.log.size()) << c.what;
            } else {
                EXPECT_EQ(out, nullptr) << c.what;
            }
            // The module stays loaded even when the request failed later on. In the case without
            // an entry point the result is an error, yet the handle is still held.
            EXPECT_EQ(TypeLibraryModule() != nullptr, c.libraryLoads) << c.what;
        }
        EXPECT_EQ(script.library.info.references, 1) << c.what; // the cache let go with its owner
        EXPECT_EQ(TypeLibraryModule(), nullptr) << c.what;
        // Where the module did not load there is nothing to free, and the log still ends with the
        // LoadLibraryA line.
        EXPECT_EQ(script.log.back() == "FreeLibrary", c.libraryLoads) << c.what;
    }
}

TEST(FilterComObject, TypeInfoNamesAreLookedUpForTheOwnersInterface) {
    AutomationScript script;
    ScriptedAutomation automation(script);
    // Declared after the automation, so its end, which frees the module, still finds the scripted
    // FreeLibrary.
    PersistObject owner;
    DispatchTypeInfo cache;
    // Arrays rather than literals, because GetIDsOfNames takes pointers to characters that are not
    // const.
    char16_t first[] = u"get_Duration", second[] = u"put_Rate";
    char16_t *names[] = {first, second};
    int32_t ids[2] = {0, 0};
    // The cache is empty at this point, so the lookup has to load the type information first and
    // then pass the names on to it.
    EXPECT_EQ(cache.GetIDsOfNames(MD_IID_IMediaPosition, names, 2, 0, ids), MD_S_OK);
    EXPECT_EQ(ids[0], 100);
    EXPECT_EQ(ids[1], 101);
    EXPECT_EQ(script.library.askedGuid, MD_IID_IMediaPosition);
    EXPECT_EQ(script.library.info.askedNames, (std::vector<std::u16string>{u"get_Duration", u"put_Rate"}));
    // 1 for the fake itself and 1 for the cache. The lookup hands out no type information, so the
    // test has nothing to release.
    EXPECT_EQ(script.library.info.references, 2); // the cache's own
}

// ---- Strings ---------------------------------------------------------------------------------

TEST(FilterComObject, DuplicatesWideStringsIntoTaskMemory) {
    // Counts the task memory blocks in use, so the test can show that each copy is one block and
    // that none is left at the end.
    TaskMemoryCount blocks;
    char16_t *copy = nullptr;
    EXPECT_EQ(DuplicateWideString(u"Input", nullptr), MD_E_POINTER);
    ASSERT_EQ(DuplicateWideString(u"Input", &copy), MD_S_OK);
    EXPECT_EQ(std::u16string(copy), u"Input");
    EXPECT_EQ(blocks.Blocks(), 1);
    g_FilterGraphWinApi.CoTaskMemFree(copy);
    // A null source gives an empty string rather than a null pointer. It is a block like any other
    // and has to be freed.
    ASSERT_EQ(DuplicateWideString(nullptr, &copy), MD_S_OK);
    EXPECT_EQ(copy[0], 0);
    g_FilterGraphWinApi.CoTaskMemFree(copy);
    {
        // In a block of its own, so that the failing allocator is confined to this one check.
        FilterGraphWinApiOverride failing;
        g_FilterGraphWinApi.CoTaskMemAlloc = [](size_t) -> void * { return nullptr; };
        copy = reinterpret_cast<char16_t *>(&blocks); // anything but null
        EXPECT_EQ(DuplicateWideString(u"Input", &copy), MD_E_OUTOFMEMORY);
        EXPECT_EQ(copy, nullptr);
    }
    // Both copies were freed and the failed allocation added nothing.
    EXPECT_EQ(blocks.Blocks(), 0);
}

// ---- Registration ----------------------------------------------------------------------------

namespace {

// Cuts each unit to one char, which is enough for the ASCII names used here. Null gives an empty
// string, which is why the expected line for the pin "Out" ends in a space.
std::string Narrow(const char16_t *text) {
    std::string s;
    for (; text && *text; ++text) s += static_cast<char>(*text);
    return s;
}

class ScriptedMapper final : public MD_IFilterMapper {
public:
    std::vector<std::string> calls;
    std::map<std::string, MD_HRESULT> results; // by method, S_OK when not given
    int references = 1;

    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    // Release is logged, unlike AddRef, so a test can check that it comes after the registration
    // calls.
    MD_ULONG MD_COMCALL Release() override {
        calls.push_back("Release");
        return --references;
    }
    MD_HRESULT MD_COMCALL RegisterFilter(MD_GUID classId, const char16_t *name, uint32_t merit) override {
        // The merit appears in decimal: 0x200000 becomes 2097152.
        return Call("RegisterFilter", std::to_string(classId.data1) + " " + Narrow(name) + " " + std::to_string(merit));
    }
    MD_HRESULT MD_COMCALL RegisterFilterInstance(MD_GUID, const char16_t *, MD_GUID *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL RegisterPin(MD_GUID filter, const char16_t *name, int32_t rendered, int32_t output,
                                      int32_t zero, int32_t many, MD_GUID connectsToFilter,
                                      const char16_t *connectsToPin) override {
        // The four flags are written without gaps in the order rendered, output, zero, many. The
        // pin "In" gives 1000 and the pin "Out" gives 0110.
        return Call("RegisterPin", std::to_string(filter.data1) + " " + Narrow(name) + " " + std::to_string(rendered) +
                                       std::to_string(output) + std::to_string(zero) + std::to_string(many) + " " +
                                       std::to_string(connectsToFilter.data1) + " " + Narrow(connectsToPin));
    }
    MD_HRESULT MD_COMCALL RegisterPinType(MD_GUID filter, const char16_t *pin, MD_GUID major, MD_GUID sub) override {
        return Call("RegisterPinType", std::to_string(filter.data1) + " " + Narrow(pin) + " " +
                                           std::to_string(major.data1) + " " + std::to_string(sub.data1));
    }
    MD_HRESULT MD_COMCALL UnregisterFilter(MD_GUID filter) override {
        return Call("UnregisterFilter", std::to_string(filter.data1));
    }
    MD_HRESULT MD_COMCALL UnregisterFilterInstance(MD_GUID) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL UnregisterPin(MD_GUID, const char16_t *) override { return MD_E_NOTIMPL; }
    MD_HRESULT MD_COMCALL EnumMatchingFilters(MD_IUnknown **, uint32_t, int32_t, MD_GUID, MD_GUID, int32_t, int32_t,
                                              MD_GUID, MD_GUID) override {
        return MD_E_NOTIMPL;
    }

private:
    MD_HRESULT Call(const std::string &method, const std::string &arguments) {
        // Recorded before the result is looked up, so a call that is refused still shows in the
        // list.
        calls.push_back(method + " " + arguments);
        // A result belongs to the method and not to one call. A failure set for RegisterPinType
        // therefore already meets the first type.
        auto it = results.find(method);
        return it == results.end() ? MD_S_OK : it->second;
    }
};

const MD_GUID kFilterClass = TestGuid(500), kMajor = TestGuid(501), kSub = TestGuid(502), kOther = TestGuid(503);
// The second type has no subtype. The mapper takes its ids by value, so it is expected to get the
// null id, logged as 0.
const MD_AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&kMajor, &kSub}, {&kMajor, nullptr}};
const MD_AMOVIESETUP_PIN kPins[] = {
    {u"In", 1, 0, 0, 0, &kOther, u"Out", 2, kPinTypes},
    {u"Out", 0, 1, 1, 0, nullptr, nullptr, 0, nullptr},
};
// The record that the registration tests walk: one filter with two pins, the first with two types
// and a filter to connect to, the second with neither.
const MD_AMOVIESETUP_FILTER kSetup = {&kFilterClass, u"Test Filter", 0x200000, 2, kPins};

} // namespace

TEST(FilterComObject, RegistrationWalksTheRecordUntilACallFails) {
    // These strings fix the order: the old entry is removed first, then comes the filter, then
    // each pin followed by its own types.
    const std::string unregister = "UnregisterFilter 500", filter = "RegisterFilter 500 Test Filter 2097152",
                      pinIn = "RegisterPin 500 In 1000 503 Out", typeA = "RegisterPinType 500 In 501 502",
                      typeB = "RegisterPinType 500 In 501 0", pinOut = "RegisterPin 500 Out 0110 0 ";
    const MD_HRESULT fnf = MD_HRESULT_FILE_NOT_FOUND, kAccessDenied = MdHresult(0x80070005u);
    const struct {
        const char *what;
        bool doRegister;
        std::map<std::string, MD_HRESULT> results;
        MD_HRESULT result;
        std::vector<std::string> calls;
    } cases[] = {
        {"everything", true, {}, MD_S_OK, {unregister, filter, pinIn, typeA, typeB, pinOut}},
        {"unregister only", false, {}, MD_S_OK, {unregister}},
        {"not registered before", false, {{"UnregisterFilter", fnf}}, MD_S_OK, {unregister}},
        {"unregister fails", false, {{"UnregisterFilter", MD_E_FAIL}}, MD_E_FAIL, {unregister}},
        {"the filter refused", true, {{"RegisterFilter", kAccessDenied}}, kAccessDenied,
         {unregister, filter}},
        {"a pin type refused", true, {{"RegisterPinType", MD_E_FAIL}}, MD_E_FAIL, {unregister, filter, pinIn, typeA}},
        {"the last call not found", true, {{"RegisterPin", fnf}}, MD_S_OK, {unregister, filter, pinIn}},
    };
    // A failure ends the walk and becomes the result, except "file not found", which counts as
    // success. So when RegisterPin answers that, the walk stops after the first pin and the result
    // is still MD_S_OK.
    for (const auto &c : cases) {
        ScriptedMapper mapper;
        mapper.results = c.results;
        EXPECT_EQ(RegisterFromSetupData(&kSetup, &mapper, c.doRegister), c.result) << c.what;
        // The list has no "Release" in any case: the mapper belongs to the caller, and
        // RegisterFromSetupData leaves its reference alone.
        EXPECT_EQ(mapper.calls, c.calls) << c.what;
    }
    ScriptedMapper mapper;
    // A null record is not an error but gives MD_S_FALSE, and the mapper is not called.
    EXPECT_EQ(RegisterFromSetupData(nullptr, &mapper, true), MD_S_FALSE);
    EXPECT_TRUE(mapper.calls.empty());
}

namespace {

struct ComScript {
    MD_HRESULT initialize = MD_S_OK, create = MD_S_OK;
    // Its single starting reference is the one that CoCreateInstance hands over.
    ScriptedMapper mapper;
    std::vector<std::string> log;
};
ComScript *g_com = nullptr;

class ScriptedCom {
public:
    explicit ScriptedCom(ComScript &script) {
        g_com = &script;
        FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
        api.CoInitializeEx = [](void *reserved, uint32_t flags) {
            // A null reserved pointer is logged as 0, so "CoInitializeEx 0 0" means null and no
            // flags.
            g_com->log.push_back("CoInitializeEx " + std::to_string(reserved != nullptr) + " " + std::to_string(flags));
            return g_com->initialize;
        };
        api.CoCreateInstance = [](const MD_GUID &classId, MD_IUnknown *outer, uint32_t context, const MD_GUID &iid,
                                  void **out) {
            // Checks the class, the interface, the missing outer unknown and the context together.
            // If any of them is wrong the log says "?" and the comparison fails.
            g_com->log.push_back(std::string("CoCreateInstance ") +
                                 (classId == MD_CLSID_FilterMapper && iid == MD_IID_IFilterMapper && !outer &&
                                          context == MD_CLSCTX_INPROC_SERVER
                                      ? "mapper"
                                      : "?"));
            if (MdFailed(g_com->create)) {
                *out = nullptr;
                return g_com->create;
            }
            *out = static_cast<MD_IFilterMapper *>(&g_com->mapper);
            // No AddRef before this: the mapper's first reference passes to the caller, whose
            // Release must bring the count to 0.
            return MD_S_OK;
        };
        api.CoFreeUnusedLibraries = [] { g_com->log.push_back("CoFreeUnusedLibraries"); };
        api.CoUninitialize = [] { g_com->log.push_back("CoUninitialize"); };
    }

private:
    FilterGraphWinApiOverride saved_;
};

} // namespace

TEST(FilterComObject, RegistrationGoesThroughTheSystemsMapperBetweenCoInitAndCoUninit) {
    // With this result CoInitializeEx has failed, and COM wants CoUninitialize only after a
    // success. MD_S_FALSE is a success too, so the case that uses it does expect the closing call.
    const MD_HRESULT changedMode = MdHresult(0x80010106u);
    // The same opening holds for all cases, even where CoInitializeEx fails: the mapper is asked
    // for regardless.
    const std::vector<std::string> open = {"CoInitializeEx 0 0", "CoCreateInstance mapper"};
    const struct {
        const char *what;
        bool doRegister;
        // The mapper's result is used for both UnregisterFilter and RegisterFilter. Registering
        // gives MD_S_OK whatever happens, while unregistering passes on a failure from the mapper
        // or from its creation.
        MD_HRESULT initialize, create, mapperResult;
        MD_HRESULT result;
        std::vector<std::string> tail; // after the opening calls
    } cases[] = {
        {"register", true, MD_S_OK, MD_S_OK, MD_S_OK, MD_S_OK, {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"register: the mapper's failure is not passed on", true, MD_S_OK, MD_S_OK, MD_E_FAIL, MD_S_OK,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"register without a mapper", true, MD_S_FALSE, MD_REGDB_E_CLASSNOTREG, MD_S_OK, MD_S_OK,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"COM already open in another mode: not closed", true, changedMode, MD_S_OK, MD_S_OK, MD_S_OK,
         {"CoFreeUnusedLibraries"}},
        {"unregister", false, MD_S_OK, MD_S_OK, MD_S_OK, MD_S_OK,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"unregister: not found is success", false, MD_S_OK, MD_S_OK, MD_HRESULT_FILE_NOT_FOUND, MD_S_OK,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"unregister: the mapper's failure", false, MD_S_OK, MD_S_OK, MD_E_FAIL, MD_E_FAIL,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
        {"unregister without a mapper", false, MD_S_OK, MD_REGDB_E_CLASSNOTREG, MD_S_OK, MD_REGDB_E_CLASSNOTREG,
         {"CoFreeUnusedLibraries", "CoUninitialize"}},
    };
    for (const auto &c : cases) {
        ComScript script;
        script.initialize = c.initialize;
        script.create = c.create;
        // UnregisterFilter needs the result in the registering cases as well, since registration
        // begins by removing the old entry.
        script.mapper.results = {{"UnregisterFilter", c.mapperResult}, {"RegisterFilter", c.mapperResult}};
        ScriptedCom com(script);
        EXPECT_EQ(c.doRegister ? RegisterFilterSetup(&kSetup) : UnregisterFilterSetup(&kSetup), c.result) << c.what;
        std::vector<std::string> expected = open;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(script.log, expected) << c.what;
        // The mapper is used and then released (before COM closes).
        EXPECT_EQ(!script.mapper.calls.empty() && script.mapper.calls.back() == "Release", MdSucceeded(c.create))
            << c.what;
        // The count is 0 when the one reference was handed over and released, and still 1 when the
        // creation failed and the mapper was not given out.
        EXPECT_EQ(script.mapper.references, MdSucceeded(c.create) ? 0 : 1) << c.what;
    }
    // Without a record nothing at all happens.
    ComScript script;
    // The hooks are installed here too, so a call to COM would show up in the log that has to stay
    // empty.
    ScriptedCom com(script);
    EXPECT_EQ(RegisterFilterSetup(nullptr), MD_S_FALSE);
    EXPECT_EQ(UnregisterFilterSetup(nullptr), MD_S_FALSE);
    EXPECT_TRUE(script.log.empty());
}

} // namespace file_FilterComObjectTest
