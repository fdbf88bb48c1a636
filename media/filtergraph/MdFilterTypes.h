// The platform's COM and DirectShow shapes that the media filter graph needs, declared here so that
// portable code never includes windows.h: identifiers, result codes and records, each named as the
// platform names it with "MD_" in front (so a Windows file may include this header beside the
// platform's own). Their layouts and values are the platform's, on both pointer sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdResultCodes.h"

// The Windows calling convention of COM methods and system callbacks: stdcall on 32-bit x86 Windows,
// the only convention there is elsewhere (x86_64 Windows, and the native build whose callers are all
// our own code).
#if defined(_WIN32) && !defined(_WIN64)
#define MD_COMCALL __stdcall
#else
#define MD_COMCALL
#endif

typedef int32_t MD_HRESULT;
typedef uint32_t MD_ULONG;
typedef int64_t MD_REFERENCE_TIME; // 100-ns units

struct MD_GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const MD_GUID &a, const MD_GUID &b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
inline bool operator!=(const MD_GUID &a, const MD_GUID &b) { return !(a == b); }

// ---- Result codes ----------------------------------------------------------------------------

constexpr MD_HRESULT MdHresult(uint32_t bits) { return static_cast<MD_HRESULT>(bits); }
inline bool MdFailed(MD_HRESULT hr) { return hr < 0; }
inline bool MdSucceeded(MD_HRESULT hr) { return hr >= 0; }
// The HRESULT of a Win32 error code as the filter graph makes it: 0x80070000 OR the code, unmasked.
constexpr MD_HRESULT MdHresultFromLastError(uint32_t code) { return MdHresult(0x80070000u | code); }

constexpr MD_HRESULT MD_E_NOTIMPL = MdHresult(0x80004001u);
constexpr MD_HRESULT MD_E_POINTER = MdHresult(0x80004003u);
constexpr MD_HRESULT MD_E_UNEXPECTED = MdHresult(0x8000FFFFu);
constexpr MD_HRESULT MD_E_OUTOFMEMORY = MdHresult(0x8007000Eu);
constexpr MD_HRESULT MD_HRESULT_FILE_NOT_FOUND = MdHresult(0x80070002u);
constexpr MD_HRESULT MD_REGDB_E_CLASSNOTREG = MdHresult(0x80040154u);
constexpr MD_HRESULT MD_TYPE_E_ELEMENTNOTFOUND = MdHresult(0x8002802Bu);
constexpr MD_HRESULT MD_TYPE_E_LIBNOTREGISTERED = MdHresult(0x8002801Du);
constexpr MD_HRESULT MD_TYPE_E_CANTLOADLIBRARY = MdHresult(0x80029C4Au);
constexpr MD_HRESULT MD_DISP_E_UNKNOWNINTERFACE = MdHresult(0x80020001u);
constexpr MD_HRESULT MD_VFW_E_INVALIDMEDIATYPE = MdHresult(0x80040200u);
constexpr MD_HRESULT MD_VFW_E_ENUM_OUT_OF_SYNC = MdHresult(0x80040203u);
constexpr MD_HRESULT MD_VFW_E_ALREADY_CONNECTED = MdHresult(0x80040204u);
constexpr MD_HRESULT MD_VFW_E_NO_ACCEPTABLE_TYPES = MdHresult(0x80040207u);
constexpr MD_HRESULT MD_VFW_E_INVALID_DIRECTION = MdHresult(0x80040208u);
constexpr MD_HRESULT MD_VFW_E_NOT_CONNECTED = MdHresult(0x80040209u);
constexpr MD_HRESULT MD_VFW_E_NO_ALLOCATOR = MdHresult(0x8004020Au);
constexpr MD_HRESULT MD_VFW_E_RUNTIME_ERROR = MdHresult(0x8004020Bu);
constexpr MD_HRESULT MD_VFW_E_BUFFER_OVERFLOW = MdHresult(0x8004020Du);
constexpr MD_HRESULT MD_VFW_E_BADALIGN = MdHresult(0x8004020Eu);
constexpr MD_HRESULT MD_VFW_E_ALREADY_COMMITTED = MdHresult(0x8004020Fu);
constexpr MD_HRESULT MD_VFW_E_BUFFERS_OUTSTANDING = MdHresult(0x80040210u);
constexpr MD_HRESULT MD_VFW_E_NOT_COMMITTED = MdHresult(0x80040211u);
constexpr MD_HRESULT MD_VFW_E_SIZENOTSET = MdHresult(0x80040212u);
constexpr MD_HRESULT MD_VFW_E_NO_CLOCK = MdHresult(0x80040213u);
constexpr MD_HRESULT MD_VFW_E_NOT_FOUND = MdHresult(0x80040216u);
constexpr MD_HRESULT MD_VFW_E_STATE_CHANGED = MdHresult(0x80040223u);
constexpr MD_HRESULT MD_VFW_E_NOT_STOPPED = MdHresult(0x80040224u);
constexpr MD_HRESULT MD_VFW_E_WRONG_STATE = MdHresult(0x80040227u);
constexpr MD_HRESULT MD_VFW_E_START_TIME_AFTER_END = MdHresult(0x80040228u);
constexpr MD_HRESULT MD_VFW_E_TYPE_NOT_ACCEPTED = MdHresult(0x8004022Au);
constexpr MD_HRESULT MD_VFW_E_SAMPLE_REJECTED = MdHresult(0x8004022Bu);
constexpr MD_HRESULT MD_VFW_E_TIMEOUT = MdHresult(0x8004022Eu);
constexpr MD_HRESULT MD_VFW_E_INVALID_MEDIA_TYPE = MdHresult(0x80040248u);
constexpr MD_HRESULT MD_VFW_E_NOT_IN_GRAPH = MdHresult(0x8004025Fu);
constexpr MD_HRESULT MD_VFW_E_SAMPLE_TIME_NOT_SET = MdHresult(0x80040249u);
constexpr MD_HRESULT MD_VFW_E_MEDIA_TIME_NOT_SET = MdHresult(0x80040251u);
constexpr MD_HRESULT MD_VFW_S_NO_STOP_TIME = MdHresult(0x00040270u);
constexpr MD_HRESULT MD_VFW_S_STATE_INTERMEDIATE = MdHresult(0x00040237u);
constexpr MD_HRESULT MD_VFW_S_NO_MORE_ITEMS = MdHresult(0x00040103u);

// ---- Identifiers -----------------------------------------------------------------------------

#define MD_DIRECTSHOW_GUID(a) \
    { a, 0x0AD4, 0x11CE, { 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70 } }

inline constexpr MD_GUID MD_GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr MD_GUID MD_IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr MD_GUID MD_IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr MD_GUID MD_IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr MD_GUID MD_IID_IMediaFilter = MD_DIRECTSHOW_GUID(0x56A86899);
inline constexpr MD_GUID MD_IID_IBaseFilter = MD_DIRECTSHOW_GUID(0x56A86895);
inline constexpr MD_GUID MD_IID_IAMovieSetup = {
    0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
inline constexpr MD_GUID MD_IID_IPin = MD_DIRECTSHOW_GUID(0x56A86891);
inline constexpr MD_GUID MD_IID_IEnumPins = MD_DIRECTSHOW_GUID(0x56A86892);
inline constexpr MD_GUID MD_IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr MD_GUID MD_IID_IQualityControl = MD_DIRECTSHOW_GUID(0x56A868A5);
inline constexpr MD_GUID MD_IID_IMemInputPin = MD_DIRECTSHOW_GUID(0x56A8689D);
inline constexpr MD_GUID MD_IID_IMemAllocator = MD_DIRECTSHOW_GUID(0x56A8689C);
inline constexpr MD_GUID MD_IID_IMemAllocatorCallbackTemp = {
    0x379A0CF0, 0xC1DE, 0x11D2, {0xAB, 0xF5, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr MD_GUID MD_IID_IMediaSample = MD_DIRECTSHOW_GUID(0x56A8689A);
inline constexpr MD_GUID MD_IID_IMediaSample2 = {
    0x36B73884, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr MD_GUID MD_IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr MD_GUID MD_IID_IMediaPosition = MD_DIRECTSHOW_GUID(0x56A868B2);
inline constexpr MD_GUID MD_IID_IQualProp = {
    0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};
inline constexpr MD_GUID MD_IID_IMediaEventSink = MD_DIRECTSHOW_GUID(0x56A868A2);
inline constexpr MD_GUID MD_IID_IFilterMapper = MD_DIRECTSHOW_GUID(0x56A868A3);
inline constexpr MD_GUID MD_CLSID_FilterMapper = {
    0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr MD_GUID MD_CLSID_MemoryAllocator = {
    0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
inline constexpr MD_GUID MD_CLSID_SeekingPassThru = {
    0x060AF76C, 0x68DD, 0x11D0, {0x8F, 0xC1, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
inline constexpr MD_GUID MD_IID_ISeekingPassThru = {
    0x36B73883, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr MD_GUID MD_TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr MD_GUID MD_IID_IFilterGraph2 = {
    0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr MD_GUID MD_IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Media types: a byte stream holding a WAVE file, and PCM audio described by a WAVEFORMATEX block.
inline constexpr MD_GUID MD_MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr MD_GUID MD_MEDIASUBTYPE_WAVE = {
    0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr MD_GUID MD_MEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr MD_GUID MD_MEDIASUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr MD_GUID MD_FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr MD_GUID MD_MEDIASUBTYPE_MPEG1Audio = {
    0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The graph manager and its faces, the enumerator of its filters, and the null renderer.
inline constexpr MD_GUID MD_CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr MD_GUID MD_IID_IGraphBuilder = MD_DIRECTSHOW_GUID(0x56A868A9);
inline constexpr MD_GUID MD_IID_IMediaControl = MD_DIRECTSHOW_GUID(0x56A868B1);
inline constexpr MD_GUID MD_IID_IMediaEvent = MD_DIRECTSHOW_GUID(0x56A868B6);
inline constexpr MD_GUID MD_IID_IBasicAudio = MD_DIRECTSHOW_GUID(0x56A868B3);
inline constexpr MD_GUID MD_TIME_FORMAT_FRAME = {
    0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr MD_GUID MD_IID_IEnumFilters = MD_DIRECTSHOW_GUID(0x56A86893);
inline constexpr MD_GUID MD_CLSID_NullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// The type library of the DirectShow control interfaces, version 1.0.
inline constexpr MD_GUID MD_LIBID_DirectShowControl = MD_DIRECTSHOW_GUID(0x56A868B0);

// CoCreateInstance's context for an in-process server, and for a server or handler.
constexpr uint32_t MD_CLSCTX_INPROC_SERVER = 1;
constexpr uint32_t MD_CLSCTX_INPROC = 3;

// ---- Records ---------------------------------------------------------------------------------

struct MD_IUnknown;
struct MD_IBaseFilter;
struct MD_IFilterGraph;

// The media-type record (72 bytes on 32-bit systems, 88 on 64-bit ones).
struct MD_AM_MEDIA_TYPE {
    MD_GUID majortype;
    MD_GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    MD_GUID formattype;
    MD_IUnknown *pUnk;
    uint32_t cbFormat;
    uint8_t *pbFormat;
};

enum MD_PIN_DIRECTION : int32_t { MD_PINDIR_INPUT = 0, MD_PINDIR_OUTPUT = 1 };
enum MD_FILTER_STATE : int32_t { MD_State_Stopped = 0, MD_State_Paused = 1, MD_State_Running = 2 };

constexpr int MD_MAX_FILTER_NAME = 128;
constexpr int MD_MAX_PIN_NAME = 128;

struct MD_PIN_INFO {
    MD_IBaseFilter *pFilter;
    MD_PIN_DIRECTION dir;
    char16_t achName[MD_MAX_PIN_NAME];
};

struct MD_FILTER_INFO {
    char16_t achName[MD_MAX_FILTER_NAME];
    MD_IFilterGraph *pGraph;
};

struct MD_ALLOCATOR_PROPERTIES {
    int32_t cBuffers;
    int32_t cbBuffer;
    int32_t cbAlign;
    int32_t cbPrefix;
};

// Sample flags of MD_AM_SAMPLE2_PROPERTIES::dwSampleFlags.
enum : uint32_t {
    MD_AM_SAMPLE_SPLICEPOINT = 0x1,
    MD_AM_SAMPLE_PREROLL = 0x2,
    MD_AM_SAMPLE_DATADISCONTINUITY = 0x4,
    MD_AM_SAMPLE_TYPECHANGED = 0x8,
    MD_AM_SAMPLE_TIMEVALID = 0x10,
    MD_AM_SAMPLE_STOPVALID = 0x100,
};

// The sample properties (48 bytes on 32-bit systems, 64 on 64-bit ones).
struct MD_AM_SAMPLE2_PROPERTIES {
    uint32_t cbData;
    uint32_t dwTypeSpecificFlags;
    uint32_t dwSampleFlags;
    int32_t lActual;
    MD_REFERENCE_TIME tStart;
    MD_REFERENCE_TIME tStop;
    uint32_t dwStreamId;
    MD_AM_MEDIA_TYPE *pMediaType;
    uint8_t *pbBuffer;
    int32_t cbBuffer;
};

enum MD_QualityMessageType : int32_t { MD_Famine = 0, MD_Flood = 1 };

struct MD_Quality {
    MD_QualityMessageType Type;
    int32_t Proportion;
    MD_REFERENCE_TIME Late;
    MD_REFERENCE_TIME TimeStamp;
};

// Graph events: the end of the stream, an error that stops the stream (also sent by a refused
// in-stream type change), and the renderer's window going away.
constexpr int32_t MD_EC_COMPLETE = 1;
constexpr int32_t MD_EC_ERRORABORT = 3;
constexpr int32_t MD_EC_WINDOW_DESTROYED = 0x15;
// A filter began dropping samples (sent once until the next pause).
constexpr int32_t MD_EC_QUALITY_CHANGE = 0x0B;

// GetBuffer flags: the sample before this one was skipped; this one is not a sync point.
constexpr uint32_t MD_AM_GBF_PREVFRAMESKIPPED = 1;
constexpr uint32_t MD_AM_GBF_NOTASYNCPOINT = 2;

// IStream::Seek's origins.
constexpr uint32_t MD_STREAM_SEEK_SET = 0;

// The merit of a filter that the graph never picks by itself.
constexpr uint32_t MD_MERIT_DO_NOT_USE = 0x00200000;

// Registration records, the layout the platform's filter mapper reads.
struct MD_AMOVIESETUP_MEDIATYPE {
    const MD_GUID *clsMajorType;
    const MD_GUID *clsMinorType;
};

struct MD_AMOVIESETUP_PIN {
    const char16_t *strName;
    int32_t bRendered;
    int32_t bOutput;
    int32_t bZero;
    int32_t bMany;
    const MD_GUID *clsConnectsToFilter;
    const char16_t *strConnectsToPin;
    uint32_t nMediaTypes;
    const MD_AMOVIESETUP_MEDIATYPE *lpMediaType;
};

struct MD_AMOVIESETUP_FILTER {
    const MD_GUID *clsID;
    const char16_t *strName;
    uint32_t dwMerit;
    uint32_t nPins;
    const MD_AMOVIESETUP_PIN *lpPin;
};

// The platform's layouts, on both pointer sizes.
static_assert(sizeof(MD_GUID) == 16, "GUID");
static_assert(sizeof(MD_AM_MEDIA_TYPE) == (sizeof(void *) == 8 ? 88 : 72), "AM_MEDIA_TYPE");
static_assert(offsetof(MD_AM_MEDIA_TYPE, pbFormat) == (sizeof(void *) == 8 ? 80 : 68), "AM_MEDIA_TYPE");
static_assert(sizeof(MD_AM_SAMPLE2_PROPERTIES) == (sizeof(void *) == 8 ? 64 : 48), "AM_SAMPLE2_PROPERTIES");
static_assert(sizeof(MD_PIN_INFO) == (sizeof(void *) == 8 ? 272 : 264), "PIN_INFO");
static_assert(sizeof(MD_FILTER_INFO) == (sizeof(void *) == 8 ? 264 : 260), "FILTER_INFO");
static_assert(sizeof(MD_Quality) == 24, "Quality");
static_assert(sizeof(MD_AMOVIESETUP_PIN) == (sizeof(void *) == 8 ? 56 : 36), "AMOVIESETUP_PIN");
