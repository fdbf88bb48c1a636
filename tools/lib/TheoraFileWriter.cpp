// Ogg Theora movies of flat index colours, with an optional Vorbis tone (TheoraFileWriter.h).
#include "TheoraFileWriter.h"

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zvtools {

namespace {

// Builds an Ogg movie in memory by running the Theora and Vorbis encoders separately, keeping
// their output as finished pages, then interleaving those pages. EncodeVideo and EncodeSound both
// copy pages out through TakePage, header pages into one list and data pages into another, and
// stamp each data page with an end time in seconds. BuildTheoraMovie puts the headers in the order
// Ogg needs and merges the two data lists by those times, so both encoders must have finished
// before anything is appended. WriteTheoraMovieFile stores the resulting bytes on disk.
struct Page {
    std::vector<uint8_t> bytes;
    double endTime; // seconds; -1 for header pages
};

// An ogg_page only points into buffers owned by its ogg_stream_state, which later calls on that
// stream reuse, so header and body are copied at once into one contiguous vector.
void TakePage(const ogg_page &og, double endTime, std::vector<Page> *out) {
    Page p;
    p.bytes.assign(og.header, og.header + og.header_len);
    p.bytes.insert(p.bytes.end(), og.body, og.body + og.body_len);
    p.endTime = endTime;
    out->push_back(std::move(p));
}

// The Theora stream: header pages, then data pages with their end times.
bool EncodeVideo(const TheoraMovieSpec &spec, int serial, std::vector<Page> *headers, std::vector<Page> *data) {
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16x16 macroblocks, so the coded frame is rounded up while the picture
    // size stays exact: a height of 50 gives 64 coded rows, 48 stays 48.
    info.frame_width = uint32_t((spec.width + 15) & ~15);
    info.frame_height = uint32_t((spec.height + 15) & ~15);
    info.pic_width = uint32_t(spec.width);
    info.pic_height = uint32_t(spec.height);
    info.pic_x = info.pic_y = 0;
    info.fps_numerator = spec.fpsNumerator;
    info.fps_denominator = spec.fpsDenominator;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = spec.chroma == 444 ? TH_PF_444 : spec.chroma == 422 ? TH_PF_422 : TH_PF_420;
    info.target_bitrate = 0;
    info.quality = spec.quality;
    info.keyframe_granule_shift = spec.keyframeShift;
    th_enc_ctx *enc = th_encode_alloc(&info);
    if (!enc) {
        th_info_clear(&info);
        return false;
    }
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    ogg_page og;
    bool first = true;
    while (th_encode_flushheader(enc, &comment, &op) > 0) {
        ogg_stream_packetin(&os, &op);
        if (first) { // the identification header alone on the first page
            while (ogg_stream_flush(&os, &og)) TakePage(og, -1, headers);
            first = false;
        }
    }
    while (ogg_stream_flush(&os, &og)) TakePage(og, -1, headers);
    th_comment_clear(&comment);

    // Chroma planes follow the coded size, not the picture size: 64x48 in 4:2:0 gives 32x24, in
    // 4:2:2 32x48, in 4:4:4 64x48.
    const int cw = spec.chroma == 444 ? int(info.frame_width) : int(info.frame_width) / 2;
    const int ch = spec.chroma == 420 ? int(info.frame_height) / 2 : int(info.frame_height);
    std::vector<uint8_t> yPlane(size_t(info.frame_width) * info.frame_height), uPlane(size_t(cw) * ch),
        vPlane(size_t(cw) * ch);
    const double frameSeconds = double(spec.fpsDenominator) / spec.fpsNumerator;
    // At least 1, because the frame loop divides by it. With a hold of 3, frames 0 to 2 show
    // colour 0 and frames 3 to 5 show colour 1.
    const int hold = std::max(1, spec.holdFrames);
    for (int f = 0; f < spec.frameCount; ++f) {
        const int index = f / hold;
        // Element 0 is the top half and element 1 the bottom half. Without splitHalves both hold
        // the same colour, so the row tests below need no special case.
        uint8_t y[2], u[2], v[2];
        MovieRgbToYuv(MovieIndexColour(index), &y[0], &u[0], &v[0]);
        MovieRgbToYuv(MovieIndexColour(spec.splitHalves ? index + 100 : index), &y[1], &u[1], &v[1]);
        const int half = MovieSplitRow(spec.height);
        for (int row = 0; row < int(info.frame_height); ++row)
            std::memset(&yPlane[size_t(row) * info.frame_width], y[row >= half], info.frame_width);
        for (int row = 0; row < ch; ++row) {
            // 4:2:0 halves the rows, so a chroma row is scaled back to picture rows before the
            // comparison: with a split at row 16, chroma row 8 is the first of the bottom half.
            const int imageRow = spec.chroma == 420 ? row * 2 : row;
            std::memset(&uPlane[size_t(row) * cw], u[imageRow >= half], size_t(cw));
            std::memset(&vPlane[size_t(row) * cw], v[imageRow >= half], size_t(cw));
        }
        th_ycbcr_buffer buf;
        buf[0] = {int(info.frame_width), int(info.frame_height), int(info.frame_width), yPlane.data()};
        buf[1] = {cw, ch, cw, uPlane.data()};
        buf[2] = {cw, ch, cw, vPlane.data()};
        if (th_encode_ycbcr_in(enc, buf) != 0) break;
        // The flag on the last frame makes the encoder mark its final packet as the end of the
        // stream.
        while (th_encode_packetout(enc, f == spec.frameCount - 1, &op) > 0) {
            bool forced = false;
            for (const auto &g : spec.granuleFrames) {
                if (g.first != f) continue;
                // The frame count form of granule positions: the frame's index + 1 past its keyframe.
                const int shift = info.keyframe_granule_shift;
                // A Theora granule position keeps the keyframe's count above the shift and the
                // distance from that keyframe below it. With shift 6, keyframe count 1 and a
                // requested index of 4, count is 5 and the result is (1 << 6) + 4 = 68. The
                // distance must stay from 0 to 2^shift - 1, or it spills into the keyframe part.
                const int64_t keyframe = op.granulepos >> shift;
                const int64_t count = g.second + 1;
                op.granulepos = (keyframe << shift) + (count - keyframe);
                forced = true;
            }
            ogg_stream_packetin(&os, &op);
            // Taken from the real frame number, not from the granule position, so a position set
            // on purpose does not move the page in the interleaving.
            const double end = (f + 1) * frameSeconds;
            // A page carries the granule position of the last packet that ends on it. Flushing now
            // makes this frame that packet; otherwise a later frame on the same page would hide
            // the chosen value.
            if (forced) {
                while (ogg_stream_flush(&os, &og)) TakePage(og, end, data);
            } else {
                while (ogg_stream_pageout(&os, &og)) TakePage(og, end, data);
            }
        }
    }
    while (ogg_stream_flush(&os, &og)) TakePage(og, spec.frameCount * frameSeconds, data);
    ogg_stream_clear(&os);
    th_encode_free(enc);
    th_info_clear(&info);
    return true;
}

bool EncodeSound(const TheoraMovieSpec &spec, int serial, std::vector<Page> *headers, std::vector<Page> *data) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // One channel at VBR quality 0.4. A refused sample rate ends the function here, before the
    // other Vorbis and Ogg states exist, so vi alone needs clearing.
    if (vorbis_encode_init_vbr(&vi, 1, spec.soundRate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet id, com, code;
    vorbis_analysis_headerout(&vd, &vc, &id, &com, &code);
    ogg_page og;
    // Vorbis wants the identification header alone on the first page. The comment and codebook
    // headers follow on pages of their own, flushed before any audio packet.
    ogg_stream_packetin(&os, &id);
    while (ogg_stream_flush(&os, &og)) TakePage(og, -1, headers);
    ogg_stream_packetin(&os, &com);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og)) TakePage(og, -1, headers);

    // Widened to 64 bits before multiplying, and rounded down twice: 10 frames at 30/1 give 333
    // ms, which at 22050 Hz is 7342 samples.
    const int64_t ms = spec.soundMs > 0 ? spec.soundMs
                                        : int64_t(spec.frameCount) * 1000 * spec.fpsDenominator / spec.fpsNumerator;
    const int64_t total = ms * spec.soundRate / 1000;
    const double pi = 3.14159265358979323846;
    int64_t done = 0;
    while (true) {
        const int chunk = int(std::min<int64_t>(1024, total - done));
        if (chunk > 0) {
            // The encoder owns this buffer; vorbis_analysis_wrote then tells it how many samples
            // were filled in. The sine's phase comes from done + i, so it runs on unbroken from
            // one chunk to the next.
            float **buffer = vorbis_analysis_buffer(&vd, chunk);
            for (int i = 0; i < chunk; ++i)
                buffer[0][i] = float(0.5 * std::sin(2 * pi * spec.toneHz * double(done + i) / spec.soundRate));
            vorbis_analysis_wrote(&vd, chunk);
            done += chunk;
        } else {
            // Zero samples announce the end of the input. The block loop below still has to run
            // once more to drain what the encoder holds back, which is why the exit test stands
            // after it.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                    TakePage(og, double(ogg_page_granulepos(&og)) / spec.soundRate, data);
            }
        }
        if (chunk <= 0) break;
    }
    while (ogg_stream_flush(&os, &og)) TakePage(og, double(ogg_page_granulepos(&og)) / spec.soundRate, data);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

void Append(std::vector<uint8_t> *out, const Page &p) { out->insert(out->end(), p.bytes.begin(), p.bytes.end()); }

} // namespace

// The luma weights add up to 219 and those of each chroma sum to 0, so white becomes 235, 128, 128
// and black 16, 128, 128. Results stay within 16 to 240, so the casts lose nothing.
void MovieRgbToYuv(MovieRgb c, uint8_t *y, uint8_t *u, uint8_t *v) {
    const double r = c.r, g = c.g, b = c.b;
    *y = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    *u = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    *v = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
}

// Height 240 gives 120, cut down to 112. Heights below 32 would give 0 and are moved to 16, so a
// picture of 16 rows or fewer shows the top colour alone.
int MovieSplitRow(int height) {
    const int row = (height / 2) & ~15;
    return row > 0 ? row : 16;
}

// Each channel lies in 40 to 215; index 0 gives 57, 141, 100 and index 1 gives 110, 62, 75. The
// multipliers share no factor with 176, so colours first repeat after 176 indexes. Unsigned
// arithmetic keeps the remainder from going negative.
MovieRgb MovieIndexColour(int index) {
    const unsigned i = unsigned(index);
    return MovieRgb{uint8_t(40 + (i * 53u + 17u) % 176u), uint8_t(40 + (i * 97u + 101u) % 176u),
                    uint8_t(40 + (i * 151u + 60u) % 176u)};
}

std::vector<uint8_t> BuildTheoraMovie(const TheoraMovieSpec &spec) {
    std::vector<Page> videoHeaders, videoData, soundHeaders, soundData;
    // Both numbers end up as divisors, in the frame duration here or in a reader's frame rate, so
    // zero is refused before encoding.
    if (spec.fpsNumerator == 0 || spec.fpsDenominator == 0) return {};
    if (!EncodeVideo(spec, 0x5EED0001, &videoHeaders, &videoData) || videoHeaders.empty()) return {};
    if (spec.toneHz > 0 && !EncodeSound(spec, 0x5EED0002, &soundHeaders, &soundData)) return {};
    // Every stream's first page, then the other header pages, then the data pages by end time.
    std::vector<uint8_t> out;
    // Ogg requires the first pages of all streams to come before any other page. Without a tone
    // soundHeaders is empty, and these tests leave the video pages alone.
    if (!soundHeaders.empty() && spec.soundFirst) Append(&out, soundHeaders[0]);
    Append(&out, videoHeaders[0]);
    if (!soundHeaders.empty() && !spec.soundFirst) Append(&out, soundHeaders[0]);
    for (size_t i = 1; i < videoHeaders.size(); ++i) Append(&out, videoHeaders[i]);
    for (size_t i = 1; i < soundHeaders.size(); ++i) Append(&out, soundHeaders[i]);
    // The video's last page (its end of stream) comes last: the Vorbis reader stops at the first end
    // of stream of any stream in the file.
    size_t a = 0, b = 0;
    const size_t videoBeforeEnd = videoData.empty() ? 0 : videoData.size() - 1;
    while (a < videoBeforeEnd || b < soundData.size()) {
        // The sound page goes first when the end times are equal. Once one list runs out, the rest
        // of the other follows in its own order.
        if (b >= soundData.size() || (a < videoBeforeEnd && videoData[a].endTime < soundData[b].endTime))
            Append(&out, videoData[a++]);
        else
            Append(&out, soundData[b++]);
    }
    if (!videoData.empty()) Append(&out, videoData.back());
    return out;
}

bool WriteTheoraMovieFile(const std::string &path, const TheoraMovieSpec &spec) {
    const std::vector<uint8_t> bytes = BuildTheoraMovie(spec);
    if (bytes.empty()) return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result also
    // reports buffered bytes that could not be written.
    return std::fclose(f) == 0 && ok;
}

} // namespace zvtools
