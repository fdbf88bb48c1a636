// The common-event compiler's differential over random lists (tools/lib/EventListDifferential.h):
// the input's bytes choose a list the way the editor builds them and the starting variables; the
// list runs once as written and once compiled, and when both end within the command budget they
// must leave the same variables and reports behind.
#include "EventListDifferential.h"
#include "FuzzDataHost.h"

#include "data/CommonEvent.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    static bool once = [] {
        ResizeCommonEventList(2);
        return true;
    }();
    (void)once;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::vector<int32_t> variables(16);
    for (int32_t &v : variables) v = next() % 21 - 10;
    const CommandList list = zvtools::WriteRandomEventList(next, 60);
    const zvtools::DifferentialRun plain = zvtools::RunEventList(list, false, variables, 5000);
    const zvtools::DifferentialRun compiled = zvtools::RunEventList(list, true, variables, 5000);
    if (!plain.finished || !compiled.finished) return 0;
    if (plain.variables != compiled.variables || plain.selfVariables != compiled.selfVariables ||
        plain.reports != compiled.reports) {
        std::fprintf(stderr, "fuzz_commoncompile: the compiled list ran otherwise\n");
        std::abort();
    }
    return 0;
}
