// A stand-in for libFuzzer's driver in the builds without it: one program, fuzz_replay, that holds
// every fuzz target. Its first argument names the target ("fuzz_<name>"); it runs that target's
// LLVMFuzzerTestOneInput over every file of the given corpus folders (or files), then over a bounded
// number of inputs made by mutating them with a fixed-seed generator, so a run is repeatable.
// Flags: -runs=N (mutated inputs, default 10000), -max_len=N (default 4096), -seed=N,
// -max_total_time=S (stop the mutations after S seconds of the process's processor time: only code
// that is slow itself makes the run a shorter prefix of the same sequence instead of a test timing
// out; a run that waits behind other work, as CI's beside its Wine steps, still runs them all).
// -list names the targets.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FuzzTargets.h"

static std::vector<std::vector<uint8_t>> g_corpus;

static void LoadFile(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    g_corpus.push_back(std::move(bytes));
}

static void LoadPath(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        LoadFile(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) LoadPath(path + "/" + n);
}

static uint64_t g_state = 0x9E3779B97F4A7C15ull;
static uint64_t Next() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}

static void Mutate(std::vector<uint8_t> &v, size_t maxLen) {
    int edits = 1 + static_cast<int>(Next() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (Next() % 6) {
        case 0: // flip a bit
            if (!v.empty()) v[Next() % v.size()] ^= static_cast<uint8_t>(1u << (Next() % 8));
            break;
        case 1: // set an interesting byte
            if (!v.empty()) {
                static const uint8_t k[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, 0x10, 0x40};
                v[Next() % v.size()] = k[Next() % sizeof k];
            }
            break;
        case 2: // insert random bytes
            if (v.size() < maxLen) {
                size_t at = v.empty() ? 0 : Next() % (v.size() + 1);
                size_t n = 1 + Next() % 16;
                for (size_t j = 0; j < n && v.size() < maxLen; ++j)
                    v.insert(v.begin() + static_cast<long>(at), static_cast<uint8_t>(Next()));
            }
            break;
        case 3: // erase a range
            if (!v.empty()) {
                size_t at = Next() % v.size();
                size_t n = 1 + Next() % 16;
                v.erase(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(std::min(v.size(), at + n)));
            }
            break;
        case 4: // write a random 32-bit little-endian value
            if (v.size() >= 4) {
                size_t at = Next() % (v.size() - 3);
                uint32_t x = static_cast<uint32_t>(Next());
                if (Next() % 2) x &= 0xff;
                std::memcpy(&v[at], &x, 4);
            }
            break;
        case 5: // truncate
            if (!v.empty()) v.resize(Next() % v.size());
            break;
        }
    }
}

// The target that runs; the leak checker asks for its suppressions when it checks, at exit.
static const ZvFuzzTarget *g_target = nullptr;

extern "C" const char *__lsan_default_suppressions() {
    return g_target && g_target->leakSuppressions ? g_target->leakSuppressions() : "";
}

static const ZvFuzzTarget *FindTarget(const char *name) {
    for (size_t i = 0; i < kZvFuzzTargetCount; ++i)
        if (std::strcmp(kZvFuzzTargets[i].name, name) == 0) return &kZvFuzzTargets[i];
    return nullptr;
}

static void PrintTargets(FILE *to) {
    for (size_t i = 0; i < kZvFuzzTargetCount; ++i) std::fprintf(to, "%s\n", kZvFuzzTargets[i].name);
}

int main(int argc, char **argv) {
    if (argc < 2 || std::strcmp(argv[1], "-list") == 0 || std::strcmp(argv[1], "-help") == 0) {
        const bool asked = argc >= 2;
        std::fprintf(asked ? stdout : stderr,
                     "usage: fuzz_replay fuzz_<name> [-runs=N] [-max_len=N] [-seed=N] [-max_total_time=S] "
                     "[corpus folder or file]...\nfuzz targets:\n");
        PrintTargets(asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    const ZvFuzzTarget *target = g_target = FindTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no fuzz target named \"%s\" (fuzz_replay -list names them)\n", argv[1]);
        return 2;
    }
    // From here on the target sees its own name as the program's, as a program of its own would.
    --argc;
    ++argv;
    if (target->initialize) target->initialize(&argc, &argv);
    long runs = 10000;
    size_t maxLen = 4096;
    long maxSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0)
            runs = std::atol(argv[i] + 6);
        else if (std::strncmp(argv[i], "-max_len=", 9) == 0)
            maxLen = static_cast<size_t>(std::atol(argv[i] + 9));
        else if (std::strncmp(argv[i], "-seed=", 6) == 0)
            g_state = static_cast<uint64_t>(std::atoll(argv[i] + 6)) | 1u;
        else if (std::strncmp(argv[i], "-max_total_time=", 16) == 0)
            maxSeconds = std::atol(argv[i] + 16);
        else if (argv[i][0] != '-')
            LoadPath(argv[i]);
    }
    for (const auto &c : g_corpus) target->testOneInput(c.data(), c.size());
    if (g_corpus.empty()) g_corpus.push_back({});
    std::vector<uint8_t> input;
    // The process's processor time (every thread's), asked every 64 inputs.
    const std::clock_t stopAt = std::clock() + static_cast<std::clock_t>(maxSeconds) * CLOCKS_PER_SEC;
    long r = 0;
    for (; r < runs; ++r) {
        if (maxSeconds > 0 && r % 64 == 0 && std::clock() >= stopAt) break;
        input = g_corpus[Next() % g_corpus.size()];
        Mutate(input, maxLen);
        target->testOneInput(input.data(), input.size());
    }
    std::printf("fuzz: %zu corpus inputs and %ld mutated inputs ran without a fault%s\n", g_corpus.size(), r,
                r < runs ? " (stopped by -max_total_time)" : "");
    return 0;
}
