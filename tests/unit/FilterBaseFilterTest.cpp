// The base filter: its interfaces, the states and what they ask of the connected pins, the clock,
// joining the graph, pin lookup, registration without a record, and the pin enumerator.
#include "MdBaseFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/FilterGraphTestFilters.h"
#include "unit/FilterGraphTestQuery.h"

namespace {

// A reference clock at a set time.
class FixedClock final : public MD_IReferenceClock {
public:
    // Starts at 1 for the test that owns the clock on its stack, so a count of 2 means that one
    // other holder exists.
    int references = 1;
    MD_REFERENCE_TIME now = 0;
    MD_HRESULT result = MD_S_OK;
    MD_HRESULT MD_COMCALL QueryInterface(const MD_GUID &, void **out) override {
        *out = nullptr;
        return MD_E_NOINTERFACE;
    }
    MD_ULONG MD_COMCALL AddRef() override { return ++references; }
    // Reaching 0 deletes nothing, because the clocks live on the stack and end with their scope.
    MD_ULONG MD_COMCALL Release() override { return --references; }
    // The time is written even when the scripted result is a failure, so a caller has to go by the
    // result and not by the value it finds.
    MD_HRESULT MD_COMCALL GetTime(MD_REFERENCE_TIME *time) override {
        *time = now;
        return result;
    }
    MD_HRESULT MD_COMCALL AdviseTime(MD_REFERENCE_TIME, MD_REFERENCE_TIME, uintptr_t, uintptr_t *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL AdvisePeriodic(MD_REFERENCE_TIME, MD_REFERENCE_TIME, uintptr_t, uintptr_t *) override {
        return MD_E_NOTIMPL;
    }
    MD_HRESULT MD_COMCALL Unadvise(uintptr_t) override { return MD_E_NOTIMPL; }
};

// QueryPinInfo hands out the owning filter with a reference, which has to be released here. The
// caller's reference to the pin itself is left as it was.
std::u16string PinName(MD_IPin *pin) {
    MD_PIN_INFO info;
    pin->QueryPinInfo(&info);
    info.pFilter->Release();
    return info.achName;
}

} // namespace

TEST(FilterBase, AnswersItsInterfaces) {
    TestFilter filter;
    MD_IBaseFilter *filterInterface = filter.FilterInterface();
    // COM asks that an object answer alike from whichever of its interfaces is queried, so the
    // same table is run from both. IUnknown must be the inner, non-delegating one, and a null
    // entry expects the interface to be refused.
    ExpectQueryAnswers({Asking(filterInterface), Asking(filter.SetupInterface())},
                       {
                           {"IBaseFilter", MD_IID_IBaseFilter, filterInterface},
                           {"IMediaFilter", MD_IID_IMediaFilter, filterInterface},
                           {"IPersist", MD_IID_IPersist, filterInterface},
                           {"IAMovieSetup", MD_IID_IAMovieSetup, filter.SetupInterface()},
                           {"IUnknown", MD_IID_IUnknown, static_cast<MD_INonDelegatingUnknown *>(&filter)},
                           {"IPin", MD_IID_IPin, nullptr},
                           {"IMediaSeeking", MD_IID_IMediaSeeking, nullptr},
                       });
    MD_GUID classId;
    EXPECT_EQ(filterInterface->GetClassID(&classId), MD_S_OK);
    EXPECT_EQ(classId, TestGuid(0xF117E4));
    EXPECT_EQ(filterInterface->GetClassID(nullptr), MD_E_POINTER);
    char16_t *vendor = nullptr;
    EXPECT_EQ(filterInterface->QueryVendorInfo(&vendor), MD_E_NOTIMPL);
}

namespace {

// A filter with pins A (connected), B (not connected) and C (connected), their results scripted.
struct StateFixture {
    // Declared before the filter that is given its address, so it is built first and is still
    // there when the filter ends.
    std::vector<std::string> log;
    TestFilter peerFilter;
    TestFilter filter{TestGuid(1), &log};
    TestOutputPin *a, *b, *c;
    // The start state is reached through the filter's own calls, by way of paused when it is to be
    // running. The pins must be scripted and connected before that, since these calls already
    // activate and run them.
    explicit StateFixture(MD_FILTER_STATE start) {
        TestInputPin *peer = peerFilter.AddInput(u"peer");
        a = filter.AddOutput(u"A");
        b = filter.AddOutput(u"B");
        c = filter.AddOutput(u"C");
        // A connection made without negotiation agrees on no allocator, and an output pin without
        // one answers activation with MD_VFW_E_NO_ALLOCATOR. Scripted success takes that out of
        // the way, so that a failure in a case comes from the case itself.
        for (TestOutputPin *pin : {a, b, c}) pin->script.activate = pin->script.deactivate = pin->script.run = MD_S_OK;
        // A and C may share one peer because no negotiation takes place. B gets none, so its name
        // must not turn up in an expected log.
        a->ConnectWithoutNegotiation(peer);
        c->ConnectWithoutNegotiation(peer);
        if (start != MD_State_Stopped) filter.Pause();
        if (start == MD_State_Running) filter.Run(0);
        // Drops the pin calls made while reaching the start state; the cases list what their own
        // operation causes.
        log.clear();
    }
};

} // namespace

// Each row starts in one state, makes one call and compares the result, the end state and the
// exact order of pin calls. In the row where C fails to activate, A has already been activated,
// yet the expected log shows no deactivation of A and the filter stays stopped.
TEST(FilterBase, StateChangesCallTheConnectedPins) {
    enum Op { kStop, kPause, kRun };
    const MD_HRESULT fail = MD_E_FAIL, noAllocator = MD_VFW_E_NO_ALLOCATOR;
    const struct {
        const char *what;
        MD_FILTER_STATE start;
        Op op;
        MD_HRESULT failA, failC; // the result of the operation's pin call on A and C
        MD_HRESULT result;
        MD_FILTER_STATE end;
        std::vector<std::string> log;
    } cases[] = {
        {"run from stopped: activate, then run", MD_State_Stopped, kRun, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Running,
         {"activate A", "activate C", "run A", "run C"}},
        {"run from paused: run only", MD_State_Paused, kRun, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Running,
         {"run A", "run C"}},
        {"run while running: nothing", MD_State_Running, kRun, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Running, {}},
        {"a pin's run fails: at once, left paused", MD_State_Paused, kRun, fail, MD_S_OK, fail, MD_State_Paused,
         {"run A"}},
        {"pause from stopped", MD_State_Stopped, kPause, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Paused,
         {"activate A", "activate C"}},
        {"pause with a failing activation: stays stopped", MD_State_Stopped, kPause, fail, MD_S_OK, fail,
         MD_State_Stopped, {"activate A"}},
        {"run with a failing activation: stays stopped", MD_State_Stopped, kRun, MD_S_OK, fail, fail,
         MD_State_Stopped, {"activate A", "activate C"}},
        {"pause while running: no pin calls", MD_State_Running, kPause, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Paused, {}},
        {"stop: every connected pin", MD_State_Running, kStop, MD_S_OK, MD_S_OK, MD_S_OK, MD_State_Stopped,
         {"deactivate A", "deactivate C"}},
        {"stop with failures: all called, the first returned", MD_State_Paused, kStop, fail, noAllocator, fail,
         MD_State_Stopped, {"deactivate A", "deactivate C"}},
        {"stop when stopped: nothing", MD_State_Stopped, kStop, fail, fail, MD_S_OK, MD_State_Stopped, {}},
    };
    for (const auto &k : cases) {
        // A new fixture for each row, so that neither the state nor the scripted failures reach
        // the next one.
        StateFixture f(k.start);
        // The failure is scripted only after the fixture has reached its start state; set earlier,
        // it would already make the Pause or Run of the setup fail.
        for (auto [pin, result] : {std::pair{f.a, k.failA}, std::pair{f.c, k.failC}}) {
            if (k.op == kStop) pin->script.deactivate = result;
            // A run from stopped activates the pins first, so its scripted failure goes to the
            // activation. From paused or running there is no activation left to fail, and the
            // failure goes to the pin's run call.
            if (k.op == kRun && k.start != MD_State_Stopped) pin->script.run = result;
            if (k.op == kRun && k.start == MD_State_Stopped) pin->script.activate = result;
            if (k.op == kPause) pin->script.activate = result;
        }
        MD_IBaseFilter *filter = f.filter.FilterInterface();
        const MD_HRESULT hr = k.op == kStop ? filter->Stop() : k.op == kPause ? filter->Pause() : filter->Run(777);
        EXPECT_EQ(hr, k.result) << k.what;
        EXPECT_EQ(f.filter.State(), k.end) << k.what;
        EXPECT_EQ(f.log, k.log) << k.what;
        // Checked for the failing rows too: a run that returned MD_E_FAIL and left the filter
        // stopped or paused has still stored 777.
        if (k.op == kRun) {
            EXPECT_EQ(f.filter.StartTime(), 777) << k.what; // stored first
        }
        MD_FILTER_STATE state;
        // The longest timeout makes no difference: the state change is complete when the call
        // returns, so the answer is MD_S_OK with the end state.
        EXPECT_EQ(filter->GetState(0xFFFFFFFFu, &state), MD_S_OK) << k.what;
        EXPECT_EQ(state, k.end) << k.what;
    }
    StateFixture f(MD_State_Stopped);
    // Run from stopped has to carry its start time through the activation to the pins' run calls.
    f.filter.Run(4321);
    EXPECT_EQ(f.a->runStart, 4321);
    EXPECT_EQ(f.b->runStart, -1); // not connected, not called
    EXPECT_EQ(f.filter.FilterInterface()->GetState(0, nullptr), MD_E_POINTER);
}

TEST(FilterBase, HoldsTheClockAndGivesStreamTime) {
    // Both clocks are declared outside the inner scope so that they outlive the filter and their
    // counts can still be read after it has ended.
    FixedClock first, second;
    MD_REFERENCE_TIME time = 0;
    {
        TestFilter filter;
        MD_IBaseFilter *f = filter.FilterInterface();
        EXPECT_EQ(filter.CurrentStreamTime(&time), MD_VFW_E_NO_CLOCK);
        EXPECT_EQ(f->SetSyncSource(&first), MD_S_OK);
        // The test's own reference and the filter's make 2. Setting the second clock takes the
        // first back to 1, so a replaced clock is let go at once.
        EXPECT_EQ(first.references, 2);
        EXPECT_EQ(f->SetSyncSource(&second), MD_S_OK);
        EXPECT_EQ(first.references, 1);
        EXPECT_EQ(second.references, 2);
        MD_IReferenceClock *got = nullptr;
        EXPECT_EQ(f->GetSyncSource(&got), MD_S_OK);
        EXPECT_EQ(got, &second);
        // GetSyncSource adds a reference for the caller: the test, the filter and got make 3. The
        // Release below gives it back.
        EXPECT_EQ(second.references, 3);
        got->Release();
        EXPECT_EQ(f->GetSyncSource(nullptr), MD_E_POINTER);
        second.now = 50000;
        filter.Run(12000);
        EXPECT_EQ(filter.CurrentStreamTime(&time), MD_S_OK);
        // Stream time is the clock's time less the start time given to Run: 50000 - 12000 = 38000.
        EXPECT_EQ(time, 38000);
        // The clock still writes a time here, but its failure has to come through as the result of
        // CurrentStreamTime.
        second.result = MD_E_FAIL;
        EXPECT_EQ(filter.CurrentStreamTime(&time), MD_E_FAIL);
        filter.Stop();
    }
    EXPECT_EQ(second.references, 1); // released with the filter
    TestFilter filter;
    filter.SetSyncSource(&first);
    EXPECT_EQ(filter.SetSyncSource(nullptr), MD_S_OK);
    EXPECT_EQ(first.references, 1);
    // Preset to a real clock, so that the null found afterwards must have been written by the
    // call.
    MD_IReferenceClock *got = &first;
    filter.GetSyncSource(&got);
    EXPECT_EQ(got, nullptr);
}

TEST(FilterBase, JoinsTheGraphAndReportsItsInfo) {
    // Declared before the filter because the filter keeps a plain pointer to it and takes no
    // reference.
    TestGraph graph;
    TestFilter filter;
    MD_IBaseFilter *f = filter.FilterInterface();
    MD_FILTER_INFO info;
    // Preset so that the empty name is known to be written by QueryFilterInfo and not left over
    // from the stack.
    info.achName[0] = u'x';
    ASSERT_EQ(f->QueryFilterInfo(&info), MD_S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(f->QueryFilterInfo(nullptr), MD_E_POINTER);

    EXPECT_EQ(f->JoinFilterGraph(&graph, u"Sink"), MD_S_OK);
    EXPECT_EQ(filter.Graph(), &graph);
    // The cast picks the graph's event sink part, whose address may differ from that of the graph
    // object.
    EXPECT_EQ(filter.EventSink(), static_cast<MD_IMediaEventSink *>(&graph));
    // A filter graph holds references to its filters, so a reference back from the filter would
    // form a cycle that keeps both alive.
    EXPECT_EQ(graph.references, 1); // neither the graph nor the sink is held
    ASSERT_EQ(f->QueryFilterInfo(&info), MD_S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Sink");
    EXPECT_EQ(info.pGraph, &graph);
    // The graph in the info comes with a reference for the caller, 1 + 1 = 2, which is why each
    // successful query after joining is followed by a Release.
    EXPECT_EQ(graph.references, 2);
    info.pGraph->Release();

    const std::u16string longName(300, u'n');
    f->JoinFilterGraph(&graph, longName.c_str());
    f->QueryFilterInfo(&info);
    info.pGraph->Release();
    // Of 300 characters 127 come back: the rest are cut so that the terminating zero still fits
    // the fixed array of the info. The filter is joined again without leaving, and the new name
    // replaces the old one.
    EXPECT_EQ(std::u16string(info.achName), longName.substr(0, 127));

    // Leaving the graph clears the sink; the name given is kept.
    EXPECT_EQ(f->JoinFilterGraph(nullptr, u"Alone"), MD_S_OK);
    EXPECT_EQ(filter.EventSink(), nullptr);
    EXPECT_EQ(filter.Graph(), nullptr);
    EXPECT_EQ(std::u16string(filter.Name()), u"Alone");

    graph.hasSink = false;
    // A graph without an event sink is still accepted, and a null name clears the one stored
    // before.
    f->JoinFilterGraph(&graph, nullptr);
    EXPECT_EQ(filter.EventSink(), nullptr);
    EXPECT_EQ(filter.Name(), nullptr);
    {
        FilterGraphWinApiOverride failing;
        g_FilterGraphWinApi.AllocObjectMemory = [](size_t) -> void * { return nullptr; };
        // Running out of memory for the name costs the name and nothing else: the join still
        // succeeds, and the name reads as null.
        EXPECT_EQ(f->JoinFilterGraph(&graph, u"Unstored"), MD_S_OK);
        EXPECT_EQ(filter.Name(), nullptr);
    }
}

TEST(FilterBase, FindsPinsByName) {
    TestFilter filter;
    filter.AddInput(u"In");
    TestOutputPin *out = filter.AddOutput(u"Out");
    MD_IBaseFilter *f = filter.FilterInterface();
    MD_IPin *pin = nullptr;
    EXPECT_EQ(f->FindPin(u"Out", &pin), MD_S_OK);
    EXPECT_EQ(pin, out->PinInterface());
    // Preset to a real pin, so that the null after the failed search is known to be written. The
    // search respects case: "out" does not find "Out".
    pin = out->PinInterface();
    EXPECT_EQ(f->FindPin(u"out", &pin), MD_VFW_E_NOT_FOUND);
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(f->FindPin(u"Out", nullptr), MD_E_POINTER);
}

TEST(FilterBase, RegisterWithoutARecordIsRefusedWithoutCom) {
    FilterGraphWinApiOverride scope;
    // Static because the replacement below is a plain function pointer, and a lambda that captures
    // cannot become one. The reset that follows matters when the test is repeated in one process.
    static int comCalls;
    comCalls = 0;
    g_FilterGraphWinApi.CoInitializeEx = [](void *, uint32_t) {
        ++comCalls;
        return MD_S_OK;
    };
    TestFilter filter;
    EXPECT_EQ(filter.SetupInterface()->Register(), MD_S_FALSE);
    EXPECT_EQ(filter.SetupInterface()->Unregister(), MD_S_FALSE);
    // MD_S_FALSE has to be decided before COM is initialised, so a filter without a registration
    // record costs nothing and changes nothing in the registry.
    EXPECT_EQ(comCalls, 0);
}

// ---- The pin enumerator ----------------------------------------------------------------------

namespace {

struct EnumFixture {
    TestFilter filter;
    // Members are built in the order of their declaration, so "In" is at index 0, "Out" at index
    // 1, and both exist before the constructor body asks for the enumerator.
    TestInputPin *in = filter.AddInput(u"In");
    TestOutputPin *out = filter.AddOutput(u"Out");
    MD_IEnumPins *pins = nullptr;
    EnumFixture() { filter.EnumPins(&pins); }
    ~EnumFixture() {
        if (pins) pins->Release();
    }
    // Next for `count` pins; their names in order, the result and fetched.
    std::vector<std::u16string> Next(MD_ULONG count, MD_HRESULT *result, MD_ULONG *fetched) {
        // One slot more than asked for keeps the array pointer valid for a count of 0. Fetched
        // must not be null here, as the loop below reads it.
        std::vector<MD_IPin *> got(count + 1, nullptr);
        *result = pins->Next(count, got.data(), fetched);
        std::vector<std::u16string> names;
        for (MD_ULONG i = 0; i < *fetched; ++i) names.push_back(PinName(got[i]));
        return names;
    }
};

} // namespace

TEST(FilterBase, EnumPinsHandsOutEachPinOnce) {
    EnumFixture f;
    MD_HRESULT hr;
    // A count that no call here can return, so a fetched value left unwritten shows up.
    MD_ULONG fetched = 99;
    EXPECT_EQ(f.Next(3, &hr, &fetched), (std::vector<std::u16string>{u"In", u"Out"}));
    EXPECT_EQ(hr, MD_S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(f.Next(1, &hr, &fetched), std::vector<std::u16string>{});
    EXPECT_EQ(hr, MD_S_FALSE);
    EXPECT_EQ(fetched, 0u);

    MD_IPin *pin[2];
    // Without fetched a caller asking for two pins could not learn how many it got, so null is
    // allowed for a count of 1 alone.
    EXPECT_EQ(f.pins->Next(2, pin, nullptr), MD_E_INVALIDARG);
    EXPECT_EQ(f.pins->Next(1, nullptr, nullptr), MD_E_POINTER);
    EXPECT_EQ(f.pins->Reset(), MD_S_OK);
    EXPECT_EQ(f.pins->Next(1, pin, nullptr), MD_S_OK); // one pin may go without fetched
    // "In" was handed out earlier and comes again, so Reset clears the record of pins handed out
    // as well as the position.
    EXPECT_EQ(PinName(pin[0]), u"In");

    // One pin has been taken, so the position goes from 1 to 2, the end. The next skip has nothing
    // to pass and leaves it at 2.
    EXPECT_EQ(f.pins->Skip(1), MD_S_OK);
    EXPECT_EQ(f.pins->Skip(1), MD_S_FALSE); // past the end: the position stays
    EXPECT_EQ(static_cast<MD_CEnumPins *>(f.pins)->Position(), 2);
    f.pins->Reset();
    EXPECT_EQ(f.pins->Skip(1), MD_S_OK);
    EXPECT_EQ(f.Next(2, &hr, &fetched), (std::vector<std::u16string>{u"Out"}));
    EXPECT_EQ(static_cast<MD_CEnumPins *>(f.pins)->HandedOutCount(), 1); // the skipped pin is not recorded
}

TEST(FilterBase, EnumPinsANewPinSetRestartsWithoutRepeats) {
    EnumFixture f;
    MD_HRESULT hr;
    MD_ULONG fetched;
    EXPECT_EQ(f.Next(1, &hr, &fetched), std::vector<std::u16string>{u"In"});
    f.filter.AddInput(u"Late");
    // Raising the version tells open enumerators that the pin set is no longer the one they
    // started with.
    f.filter.RaisePinSetVersion();
    MD_IEnumPins *clone = nullptr;
    // Skip and Clone report the change and leave the enumerator as it is; Next is the call that
    // takes over the new set.
    EXPECT_EQ(f.pins->Skip(1), MD_VFW_E_ENUM_OUT_OF_SYNC);
    // An address that is compared and never followed, so that the null after the failed call is
    // known to be written.
    clone = reinterpret_cast<MD_IEnumPins *>(&f);
    EXPECT_EQ(f.pins->Clone(&clone), MD_VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);
    // Next takes the new set, starts from the first pin and skips "In".
    EXPECT_EQ(f.Next(5, &hr, &fetched), (std::vector<std::u16string>{u"Out", u"Late"}));
    EXPECT_EQ(hr, MD_S_FALSE);
    // Skipping none succeeds again, which shows that Next has brought the enumerator up to the new
    // version.
    EXPECT_EQ(f.pins->Skip(0), MD_S_OK);

    // A clone carries the position and the pins handed out.
    f.pins->Reset();
    EXPECT_EQ(f.Next(1, &hr, &fetched), std::vector<std::u16string>{u"In"});
    ASSERT_EQ(f.pins->Clone(&clone), MD_S_OK);
    // Raised after the clone was made, so the clone must restart by itself. "In" stays out of its
    // answer because the list of pins handed out was copied along with the position.
    f.filter.RaisePinSetVersion();
    std::vector<MD_IPin *> got(3);
    EXPECT_EQ(clone->Next(3, got.data(), &fetched), MD_S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(PinName(got[0]), u"Out");
    EXPECT_EQ(PinName(got[1]), u"Late");
    clone->Release();
}

TEST(FilterBase, EnumPinsAMissingPinIsOutOfSync) {
    EnumFixture f;
    // The filter still counts two pins but has none to give for index 1, so the failure comes
    // after "In" has already been stored.
    f.filter.missingIndex = 1;
    MD_IPin *pins[2] = {nullptr, nullptr};
    MD_ULONG fetched = 99;
    EXPECT_EQ(f.pins->Next(2, pins, &fetched), MD_VFW_E_ENUM_OUT_OF_SYNC);
    // The pin stored before the gap is taken back: nothing is handed out by a failed call.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pins[0], nullptr);
    EXPECT_EQ(static_cast<MD_CEnumPins *>(f.pins)->HandedOutCount(), 0);
}

TEST(FilterBase, EnumPinsCountsReferencesAndLivesOnTheHeap) {
    // Declared before the filter, so the filter and its pins end while the counting functions are
    // still in place.
    FilterGraphWinApiOverride scope;
    static int blocks;
    static bool fail;
    static const FILTER_GRAPH_WIN_API *saved;
    blocks = 0, fail = false, saved = &scope.Saved();
    g_FilterGraphWinApi.AllocObjectMemory = [](size_t bytes) -> void * {
        if (fail) return nullptr;
        ++blocks;
        return saved->AllocObjectMemory(bytes);
    };
    g_FilterGraphWinApi.FreeObjectMemory = [](void *block) {
        // Freeing null is allowed and must not be counted, or the balance would drop below the
        // blocks really held.
        if (block) --blocks;
        saved->FreeObjectMemory(block);
    };
    TestFilter filter;
    filter.AddInput(u"In");
    MD_IEnumPins *pins = nullptr;
    ASSERT_EQ(filter.EnumPins(&pins), MD_S_OK);
    // The pins may take blocks from the same functions, so later checks compare with this count
    // instead of with 0.
    const int withEnumerator = blocks;
    EXPECT_GE(withEnumerator, 1);
    void *out = nullptr;
    EXPECT_EQ(pins->QueryInterface(MD_IID_IEnumPins, &out), MD_S_OK);
    EXPECT_EQ(out, pins);
    EXPECT_EQ(pins->QueryInterface(MD_IID_IUnknown, &out), MD_S_OK);
    EXPECT_EQ(pins->QueryInterface(MD_IID_IPin, &out), MD_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pins->QueryInterface(MD_IID_IEnumPins, nullptr), MD_E_POINTER);
    // The creation and two successful queries make three references. The refused query and the one
    // with a null pointer added none, so the releases answer 2, 1 and 0.
    EXPECT_EQ(pins->Release(), 2u);
    EXPECT_EQ(pins->Release(), 1u);
    EXPECT_EQ(pins->Release(), 0u);
    EXPECT_EQ(blocks, withEnumerator - 1); // ended at 0

    fail = true;
    pins = reinterpret_cast<MD_IEnumPins *>(&filter);
    EXPECT_EQ(filter.EnumPins(&pins), MD_E_OUTOFMEMORY);
    EXPECT_EQ(pins, nullptr);
    EXPECT_EQ(filter.EnumPins(nullptr), MD_E_POINTER);
    // An enumerator has to exist before the allocation fails again, so that Clone is the call that
    // runs out of memory.
    fail = false;
    filter.EnumPins(&pins);
    fail = true;
    MD_IEnumPins *clone = pins;
    EXPECT_EQ(pins->Clone(&clone), MD_E_OUTOFMEMORY);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(pins->Clone(nullptr), MD_E_POINTER);
    fail = false;
    pins->Release();
}
