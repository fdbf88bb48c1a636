// mp3decode: decodes an MP3 file with libmpg123 into raw interleaved 16-bit PCM, the reference the
// platform decoders' tests compare with, and the peer of their benchmark. Every frame is decoded;
// with --gapless the encoder's delay and padding that the file's LAME tag states are cut off, as
// decoders that read that tag do.
//
//   mp3decode <in.mp3> <out.raw> [--gapless]  writes the samples; prints "<channels> <rate> <frames>"
//   mp3decode <in.mp3> --time <runs>          decodes the file <runs> times; prints the mean ms
#include <mpg123.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decodes the whole file; false on failure.
bool Decode(const char *path, bool gapless, std::vector<unsigned char> *pcm, long *rate, int *channels) {
    int err = MPG123_OK;
    mpg123_handle *h = mpg123_new(nullptr, &err);
    if (!h) return false;
    mpg123_param(h, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    bool ok = mpg123_open(h, path) == MPG123_OK;
    int encoding = 0;
    if (ok) ok = mpg123_getformat(h, rate, channels, &encoding) == MPG123_OK;
    if (ok) {
        // Every frame as 16-bit samples at the file's rate and channels.
        mpg123_format_none(h);
        ok = mpg123_format(h, *rate, *channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
    }
    unsigned char buffer[65536];
    pcm->clear();
    while (ok) {
        size_t got = 0;
        const int r = mpg123_read(h, buffer, sizeof buffer, &got);
        pcm->insert(pcm->end(), buffer, buffer + got);
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) ok = false;
    }
    mpg123_close(h);
    mpg123_delete(h);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const bool timing = argc == 4 && std::strcmp(argv[2], "--time") == 0;
    const bool gapless = argc == 4 && std::strcmp(argv[3], "--gapless") == 0;
    if (argc != 3 && !timing && !gapless) {
        std::fprintf(stderr, "usage: %s <in.mp3> <out.raw> [--gapless] | <in.mp3> --time <runs>\n", argv[0]);
        return 2;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    std::vector<unsigned char> pcm;
    long rate = 0;
    int channels = 0;
    if (timing) {
        const int runs = std::atoi(argv[3]);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i)
            if (!Decode(argv[1], false, &pcm, &rate, &channels)) return 1;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.3f\n", runs > 0 ? ms / runs : 0.0);
        return 0;
    }
    if (!Decode(argv[1], gapless, &pcm, &rate, &channels)) {
        std::fprintf(stderr, "mp3decode: cannot decode %s\n", argv[1]);
        return 1;
    }
    FILE *out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(pcm.data(), 1, pcm.size(), out) != pcm.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "mp3decode: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d %ld %zu\n", channels, rate, pcm.size() / (2 * size_t(channels)));
    return 0;
}
