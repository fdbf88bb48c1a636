// The Windows Imaging Component factory, made through the layer's Win32 function table.
#include "MdImageLayer.h"

#include "Windows/MdWinAPI.h"

namespace {

// CLSID_WICImagingFactory and IID_IWICImagingFactory.
const GUID kWicFactoryClass = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
const GUID kWicFactoryInterface = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

IUnknown *g_factory = nullptr;

} // namespace

void *GetWicImagingFactory() { return g_factory; }

int CreateWicFactory() {
    EnsureWinApiTable_Win();
    void *factory = nullptr;
    // The result is not examined: without the component the pointer stays null.
    if (g_WinApi.CoCreateInstance)
        g_WinApi.CoCreateInstance(kWicFactoryClass, nullptr, CLSCTX_INPROC_SERVER, kWicFactoryInterface, &factory);
    g_factory = static_cast<IUnknown *>(factory);
    return 0;
}

int ReleaseWicFactory() {
    if (g_factory) g_factory->Release();
    g_factory = nullptr;
    return 0;
}
