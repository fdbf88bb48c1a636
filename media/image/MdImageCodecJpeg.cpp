// The JPEG loader over libjpeg: grey images as an 8-bit grey palette, colour images as 24-bit RGB,
// CMYK images multiplied into 24-bit RGB. A file whose data ends before its image (the library then
// fills in the rest) is refused, as is everything the library reports as an error. Also the JPEG
// encoder behind the JPEG saver.
#include "MdImageDecodeInternal.h"
#include "MdImageDecoders.h"
#include "MdImageSave.h"
#include "MdImageSaveInternal.h"

#include "MdBaseImage.h"
#include "MdLog.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

const char kJpeg[] = "JPEG";
constexpr size_t kSourceBufferBytes = 4096;

// The error manager: the library's standard one, whose messages become the refusal reason and whose
// fatal errors jump back to the loader.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool hitMarker; // Huffman-coded data needed bits past its segment's end
    bool endOfData; // the data ended before the end-of-image code
};

struct JpegSource {
    jpeg_source_mgr manager;
    IMAGE_STREAM *stream;
    int64_t dataSize; // the stream's end
    bool startOfFile;
    JOCTET *buffer;
};

void JpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    SetImageDecodeRefusal(kJpeg, text);
}

void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// Warnings are counted; the two that tell of missing data are noted.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    ++err->manager.num_warnings;
    if (err->manager.msg_code == JWRN_HIT_MARKER) err->hitMarker = true;
    if (err->manager.msg_code == JWRN_JPEG_EOF) err->endOfData = true;
}

void JpegSourceInit(j_decompress_ptr cinfo) { reinterpret_cast<JpegSource *>(cinfo->src)->startOfFile = true; }

boolean JpegSourceFill(j_decompress_ptr cinfo) {
    JpegSource *s = reinterpret_cast<JpegSource *>(cinfo->src);
    const int64_t remaining = s->dataSize - TellImageStream(s->stream);
    const size_t want = remaining >= int64_t(kSourceBufferBytes) ? kSourceBufferBytes : remaining > 0 ? size_t(remaining) : 0;
    size_t got = want ? s->stream->funcs.Read(s->buffer, 1, want, s->stream->handle) : 0;
    if (got == 0) {
        if (s->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // An end-of-image marker in place of the missing data.
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->manager.next_input_byte = s->buffer;
    s->manager.bytes_in_buffer = got;
    s->startOfFile = false;
    return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr *m = cinfo->src;
    while (count > long(m->bytes_in_buffer)) {
        count -= long(m->bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    m->next_input_byte += count;
    m->bytes_in_buffer -= size_t(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

void SetJpegStreamSource(j_decompress_ptr cinfo, IMAGE_STREAM *stream) {
    if (!cinfo->src) {
        cinfo->src = static_cast<jpeg_source_mgr *>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
        reinterpret_cast<JpegSource *>(cinfo->src)->buffer = static_cast<JOCTET *>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferBytes));
    }
    JpegSource *s = reinterpret_cast<JpegSource *>(cinfo->src);
    s->manager.init_source = JpegSourceInit;
    s->manager.fill_input_buffer = JpegSourceFill;
    s->manager.skip_input_data = JpegSourceSkip;
    s->manager.resync_to_restart = jpeg_resync_to_restart;
    s->manager.term_source = JpegSourceTerm;
    s->manager.bytes_in_buffer = 0;
    s->manager.next_input_byte = nullptr;
    s->stream = stream;
    s->dataSize = ImageStreamEnd(stream);
}

// The decode under the library's jump point: everything the jump must release is in `pixels`.
int DecodeJpeg(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    uint8_t *volatile pixels = nullptr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegErrorExit;
    err.manager.output_message = JpegOutputMessage;
    err.manager.emit_message = JpegEmitMessage;
    err.hitMarker = false;
    err.endOfData = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (pixels) FreeLibMemory(pixels);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    // The library's big arrays (progressive coefficients) stay within the layer's limit.
    cinfo.mem->max_memory_to_use = long(IMAGE_MAX_PIXEL_BYTES);
    SetJpegStreamSource(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
    // Huffman-coded data spends at least one bit on each 8 x 8 block of each component: a file too
    // small for its stated size is refused before anything is allocated.
    int64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += int64_t(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    if (!cinfo.arith_code && blocks > ImageStreamEnd(stream) * 8) {
        jpeg_destroy_decompress(&cinfo);
        return RefuseImage(kJpeg, "the image is larger than its data");
    }
    if (headerOnly) {
        image->width = int32_t(cinfo.image_width);
        image->height = int32_t(cinfo.image_height);
        image->pitch = 0;
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // Colour comes out blue first, as the image keeps it.
    if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int n = cinfo.output_components, m = n == 4 ? 3 : n;
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    const int64_t pitch = int64_t(width) * m;
    const int64_t bytes = ImageBytes(pitch, height);
    if ((n != 1 && n != 3 && n != 4) || bytes <= 0 || !ImagePixelsWithinLimit(width, height)) {
        jpeg_destroy_decompress(&cinfo);
        return RefuseImage(kJpeg, "the image is empty or larger than the layer loads");
    }
    pixels = static_cast<uint8_t *>(AllocImageBytes(bytes, __LINE__));
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return RefuseImage(kJpeg, "out of memory for the pixels");
    }
    JSAMPARRAY cmykRow = n == 4 ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                             JDIMENSION(width) * 4, 1)
                                : nullptr;
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t *out = pixels + int64_t(cinfo.output_scanline) * pitch;
        JSAMPROW row = cmykRow ? cmykRow[0] : out;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            err.hitMarker = true;
            break;
        }
        if (cmykRow)
            for (int x = 0; x < width; ++x) {
                const int c = row[4 * x], mg = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
                out[3 * x] = uint8_t(k * y / 255);
                out[3 * x + 1] = uint8_t(k * mg / 255);
                out[3 * x + 2] = uint8_t(k * c / 255);
            }
    }
    // Image data is missing when Huffman-coded data ran out inside a segment; arithmetic-coded data
    // may end at a marker by rule, so there the end of the data before its end-of-image code tells.
    // A file that lacks only its end-of-image code keeps every row.
    if (err.hitMarker || (err.endOfData && cinfo.arith_code)) {
        jpeg_destroy_decompress(&cinfo);
        FreeLibMemory(pixels);
        return RefuseImage(kJpeg, "the data ends before the image does");
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (m == 1) InitColorDataGrayPalette8(&image->colorFormat);
    else InitColorDataRGB24(&image->colorFormat);
    image->width = width;
    image->height = height;
    image->pitch = int32_t(pitch);
    image->pixels = pixels;
    return 0;
}

} // namespace

int DecodeJPEGImage(IMAGE_STREAM *stream, BASEIMAGE *image, int headerOnly) {
    uint8_t first;
    if (!ReadImageStream(stream, &first, 1) || first != 0xFF) return -1;
    SeekImageStream(stream, 0, 0);
    return DecodeJpeg(stream, image, headerOnly);
}

// ---- Encoder ---------------------------------------------------------------------------------------

namespace {

constexpr size_t kDestBufferBytes = 4096;

struct JpegDest {
    jpeg_destination_mgr manager;
    SaveFile *file;
    JOCTET *buffer;
};

void JpegLogMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    WriteLogFormatUtf8("JPEG: %s", text);
}

void JpegDestInit(j_compress_ptr cinfo) {
    JpegDest *d = reinterpret_cast<JpegDest *>(cinfo->dest);
    d->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kDestBufferBytes));
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = kDestBufferBytes;
}

boolean JpegDestEmpty(j_compress_ptr cinfo) {
    JpegDest *d = reinterpret_cast<JpegDest *>(cinfo->dest);
    if (!d->file->Write(d->buffer, kDestBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = kDestBufferBytes;
    return TRUE;
}

void JpegDestTerm(j_compress_ptr cinfo) {
    JpegDest *d = reinterpret_cast<JpegDest *>(cinfo->dest);
    if (!d->file->Write(d->buffer, kDestBufferBytes - d->manager.free_in_buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

} // namespace

int EncodeJPEGFile(const char16_t *fileName, const char *charName, const BASEIMAGE *image, int quality) {
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return -1;
    SaveFile file(fileName, charName);
    if (!file.IsOpen()) return -1;
    BASEIMAGE rows;
    if (MakeByteOrderImage(image, false, &rows) < 0) return file.Finish(false);
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError err = {};
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegErrorExit;
    err.manager.output_message = JpegLogMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        FreeBaseImagePixels(&rows);
        return file.Finish(false);
    }
    jpeg_create_compress(&cinfo);
    JpegDest *dest = static_cast<JpegDest *>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JpegDest)));
    dest->manager.init_destination = JpegDestInit;
    dest->manager.empty_output_buffer = JpegDestEmpty;
    dest->manager.term_destination = JpegDestTerm;
    dest->file = &file;
    cinfo.dest = &dest->manager;
    cinfo.image_width = JDIMENSION(image->width);
    cinfo.image_height = JDIMENSION(image->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = static_cast<JSAMPROW>(rows.pixels) + ptrdiff_t(cinfo.next_scanline) * rows.pitch;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    FreeBaseImagePixels(&rows);
    return file.Finish();
}
