// moviegen: writes one Ogg Theora movie of index-coloured frames (tools/lib/TheoraFileWriter.h).
//   moviegen OUT [--size W H] [--chroma 420|422|444] [--fps NUM DEN] [--frames N] [--hold N]
//                [--split] [--keyframe-shift S] [--tone HZ] [--sound-rate HZ] [--sound-ms MS]
//                [--sound-first] [--granule FRAME INDEX]...
#include "TheoraFileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Fills a movie spec from the command line and passes it to the Theora writer in a single call
// once all options are parsed. Options are taken from left to right and start from the defaults of
// the spec, so a repeated option overwrites its earlier value, except for --granule, which adds to
// a list. Wrong usage ends with 2 before anything is written, a failed write with 1.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: moviegen OUT [options]\n");
        return 2;
    }
    zvtools::TheoraMovieSpec spec;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as a number and moves the loop's own index past it, so values
        // are not read as options. With --size 64 48 at index 2, the two calls read 3 and 4, and
        // the loop goes on at 5.
        auto next = [&]() -> long {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "moviegen: %s needs a value\n", a.c_str());
                // Ends the program from inside the lambda, so callers need no check for a missing
                // value.
                std::exit(2);
            }
            return std::strtol(argv[++i], nullptr, 10);
        };
        if (a == "--size") {
            // Separate statements keep the reads in order, width before height.
            spec.width = int(next());
            spec.height = int(next());
        } else if (a == "--chroma") {
            spec.chroma = int(next());
        } else if (a == "--fps") {
            spec.fpsNumerator = uint32_t(next());
            spec.fpsDenominator = uint32_t(next());
        } else if (a == "--frames") {
            spec.frameCount = int(next());
        } else if (a == "--hold") {
            spec.holdFrames = int(next());
        } else if (a == "--split") {
            spec.splitHalves = true;
        } else if (a == "--keyframe-shift") {
            spec.keyframeShift = int(next());
        } else if (a == "--tone") {
            spec.toneHz = int(next());
        } else if (a == "--sound-rate") {
            spec.soundRate = int(next());
        } else if (a == "--sound-ms") {
            spec.soundMs = int(next());
        } else if (a == "--sound-first") {
            spec.soundFirst = true;
        } else if (a == "--granule") {
            // The frame comes first on the command line, so it is read before the index that is
            // paired with it.
            const int frame = int(next());
            spec.granuleFrames.push_back({frame, next()});
        } else {
            std::fprintf(stderr, "moviegen: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (!zvtools::WriteTheoraMovieFile(argv[1], spec)) {
        std::fprintf(stderr, "moviegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
