// Keyboard, game pads, mouse and touch input: DirectInput 8 where it can be had, XInput for XInput
// controllers, the multimedia joystick functions and GetKeyboardState as the fallback.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include "Windows/MdInputWin.h"

// The window's header brings windows.h as the layer sets it up; DirectInput comes after it.
#include "Windows/MdWindowWin.h"

#include <dinput.h>
#include <wbemidl.h>
#include <xinput.h>

#include <cstring>
#include <cwchar>

#include "MdMemory.h"
#include "MdInput.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMediaServices.h"

namespace {

// The two XInput entry points are looked up at run time with GetProcAddress, so the program starts
// even where no XInput library is present. The WINAPI calling convention must match the library's.
typedef DWORD(WINAPI *XInputGetStateFn)(DWORD, XINPUT_STATE *);
typedef DWORD(WINAPI *XInputSetStateFn)(DWORD, XINPUT_VIBRATION *);

// One vibration motor. `power` runs to 10,000 for full strength and is scaled to XInput's 65,535
// in ServicePads. `startTime` and `duration` are in milliseconds, and a negative duration means
// that no time limit stops the motor.
struct PAD_MOTOR {
    int supported, playing, power, startTime, duration;
};

// One registered pad, whatever its source. RefreshPad picks the source by testing in this order:
// `xinputIndex` of 0 or more is an XInput controller, a non-null `device` is a DirectInput pad,
// and anything else is the multimedia joystick `joyId`. The record owns `device` and `event`,
// which ReleasePads gives back.
struct PAD_RECORD {
    int lastUpdateTime;
    PAD_MOTOR motors[2];
    int deadZone;            // fraction x 65,536
    // The same dead zone as a fraction from 0 to 1; the default 0.35 is 22,937 on the 65,536
    // scale.
    double deadZoneFraction;
    PAD_JOYSTICK_STATE joy;
    PAD_XINPUT_STATE xinput;
    int xinputIndex;         // 0..3, -1 for other pads
    IDirectInputDevice8W *device;
    HANDLE event;
    UINT joyCapsFlags;       // multimedia fallback: JOYCAPS_HAS...
    UINT joyId;
    // 1 while the device is set to the foreground exclusive level, 0 once it is shared. The code
    // that changes the cooperative level has to keep this in step, since the activation handlers
    // and RefreshPad decide by it.
    int exclusive;
    wchar_t instanceName[260], productName[260];
    GUID instanceGuid, productGuid;
    int updated;             // lastUpdateTime is valid
    // What ServicePads last sent to the controller and when, so that unchanged speeds are not sent
    // on each call.
    WORD sentSpeed[2];
    DWORD lastSendTime;
    int sentOnce;
};

// The DirectInput object once the set-up fell back to the multimedia joystick functions.
IDirectInput8W *const kWinmmSentinel = reinterpret_cast<IDirectInput8W *>(static_cast<uintptr_t>(1));

// The whole run-time state of the input. InitInputSystem_Win and TerminateInputDevices wipe it
// with memset, so handles and interfaces must be released before that, and a value that has to
// outlive a restart belongs in INPUT_SETTINGS.
struct INPUT_STATE {
    int started, inSetup;
    // Indexed by DirectInput key code; bit 0x80 means down, on the DirectInput path as well as on
    // the fallback path.
    unsigned char keyState[256];
    DWORD lastKeyReadTime;
    int keyReadValid;
    // Set while ReadKeyboard works. The message pump it runs can lead back into a key read, and
    // the guard makes that nested call return at once.
    int keyReadGuard;
    int fallbackMouse[5];
    int fallbackMouseValid;
    // Wheel movement summed from DirectInput's relative reads in GetMouseButtons; it is kept apart
    // from the deltas that the window messages deliver.
    int directInputWheel;
    IDirectInput8W *directInput;
    IDirectInputDevice8W *keyboard;
    HANDLE keyboardEvent;
    IDirectInputDevice8W *mouse;
    HMODULE xinputLibrary;
    XInputGetStateFn xinputGetState;
    XInputSetStateFn xinputSetState;
    int padCount, xinputPadCount;
    PAD_RECORD pads[MAX_PAD_NUM];
    TOUCH_INPUT_RECORD touch;
    int hookedKeys[2];
    int wheelVertical, wheelHorizontal; // the window's wheel deltas
};

// Settings that survive the set-up.
struct INPUT_SETTINGS {
    int defaultDeadZoneSet;
    int defaultDeadZone;
    double defaultDeadZoneFraction;
    int directInputWanted;
    int directInputOff;
    int keyTableSet;
    PAD_KEY_TABLE keyTable;
};

INPUT_STATE g_input;
// DirectInput is not wanted by default, so without a call to SetDirectInputWanted before the
// start, the set-up takes the fallback path.
INPUT_SETTINGS g_inputSettings = {0, DEFAULT_PAD_DEAD_ZONE, 0.35, 0, 0, 0, {}};

// True when pad vibration has to be silent. With `runWhileInactive` set it is false even for a
// minimised window.
bool NotActiveOrMinimisedForInput() {
    return (!g_MainWindow.active || g_MainWindow.minimised) && !g_WindowSettings.runWhileInactive;
}

// `directInput` has three states: null before the set-up, the marker value 1 for the fallback, or
// a real object. Code that calls through the pointer must pass this test first, because the marker
// cannot be dereferenced.
bool UsingDirectInput() { return g_input.directInput && g_input.directInput != kWinmmSentinel; }

// GetKeyboardState reports the key state of the calling thread's own message queue, so another
// thread would not see the window's keys. Before there is a window, each thread passes.
bool OnWindowThread() { return !g_MainWindow.window || GetCurrentThreadId() == g_MainWindow.threadId; }

// Milliseconds that wrap round after about 49.7 days. GetTickCount is the stand-by and advances in
// coarser steps.
DWORD NowMs() { return g_WinApi.timeGetTime ? g_WinApi.timeGetTime() : GetTickCount(); }

void LogGuid(const char16_t *label, const GUID &g) {
    WriteLogFormatUtf16(u"%s%08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", label,
                        static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                        g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// ---- Pads ------------------------------------------------------------------------------------

void ClearPadRecord(PAD_RECORD *pad) {
    // This only resets the memory: a device or event still held here would leak, so ReleasePads
    // releases them first. The zero fill is not enough for `xinputIndex`, where 0 would name the
    // first XInput controller.
    std::memset(pad, 0, sizeof *pad);
    ClearPadJoystickState(&pad->joy);
    pad->xinputIndex = -1;
    pad->deadZone = g_inputSettings.defaultDeadZone;
    pad->deadZoneFraction = g_inputSettings.defaultDeadZoneFraction;
}

// Ends all pads. The order matters: DirectInput refuses to change the event notification of an
// acquired device, so Unacquire comes first, and the event is closed only after the device has let
// go of it. XInput and multimedia pads hold neither and are just cleared.
void ReleasePads() {
    for (int i = 0; i < g_input.padCount; ++i) {
        PAD_RECORD &pad = g_input.pads[i];
        if (pad.device) {
            pad.device->Unacquire();
            pad.device->SetEventNotification(nullptr);
            pad.device->Release();
        }
        if (pad.event) CloseHandle(pad.event);
        ClearPadRecord(&pad);
    }
    g_input.padCount = 0;
    g_input.xinputPadCount = 0;
}

// Hands out the next free slot, or null when the table is full. The slot's pad number for the
// callers is its index plus 1, which equals `padCount` right after the call.
PAD_RECORD *AddPad() {
    if (g_input.padCount >= MAX_PAD_NUM) return nullptr;
    PAD_RECORD *pad = &g_input.pads[g_input.padCount++];
    ClearPadRecord(pad);
    return pad;
}

// Sets a property on the six axes; `fill` completes each property record.
template <class Property, class Fill>
void SetAxesProperty(IDirectInputDevice8W *device, REFGUID property, Fill fill) {
    // These are byte offsets into DIJOYSTATE, and DIPH_BYOFFSET below makes DirectInput read
    // `dwObj` that way. The offsets have a meaning only after SetDataFormat, so the data format
    // has to be set before this runs.
    static const DWORD kAxes[6] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
    for (DWORD axis : kAxes) {
        Property p = {};
        p.diph.dwSize = sizeof p;
        p.diph.dwHeaderSize = sizeof p.diph;
        p.diph.dwObj = axis;
        p.diph.dwHow = DIPH_BYOFFSET;
        fill(&p);
        // The result is not checked: a device without one of the axes refuses that property, and
        // the loop goes on to the others.
        device->SetProperty(property, &p.diph);
    }
}

// Converts from the 65,536 scale to DirectInput's 0 to 10,000. The default 22,937 becomes 22,937 x
// 10,000 / 65,536 = 3,499, and a full 65,536 becomes 10,000.
void SetDeviceDeadZone(IDirectInputDevice8W *device, int deadZone) {
    SetAxesProperty<DIPROPDWORD>(device, DIPROP_DEADZONE, [deadZone](DIPROPDWORD *p) {
        p->dwData = static_cast<DWORD>(static_cast<int64_t>(deadZone) * 10000 / 65536);
    });
}

// The WMI test: an XInput device shows as a PnP entity whose DeviceID holds "IG_"; its vendor and
// product ids give the first 32 bits of the DirectInput product GUID.
bool IsXInputDeviceByWmi(const GUID &product) {
    IWbemLocator *locator = nullptr;
    IWbemServices *services = nullptr;
    IEnumWbemClassObject *objects = nullptr;
    BSTR space = nullptr, className = nullptr, deviceId = nullptr;
    bool found = false;
    // Nothing else has been allocated at this point, so a plain return is enough. Later failures
    // fall through to the releases at the end, and a machine where WMI cannot be reached just
    // gives false.
    if (FAILED(g_WinApi.CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                         reinterpret_cast<void **>(&locator))) ||
        !locator)
        return false;
    space = g_WinApi.SysAllocString(L"\\\\.\\root\\cimv2");
    className = g_WinApi.SysAllocString(L"Win32_PNPEntity");
    deviceId = g_WinApi.SysAllocString(L"DeviceID");
    if (space && className && deviceId &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) && services) {
        // WMI answers calls through a proxy that must be allowed to impersonate the caller; the
        // blanket sets that level for the calls made through `services`.
        if (g_WinApi.CoSetProxyBlanket)
            g_WinApi.CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &objects)) && objects) {
            for (;;) {
                IWbemClassObject *batch[20] = {};
                ULONG returned = 0;
                // Each call waits up to 10,000 ms for up to 20 objects. A short last batch still
                // returns a success code, so the end of the list is recognised by a count of 0 and
                // not by a failure.
                if (FAILED(objects->Next(10000, 20, batch, &returned)) || returned == 0) break;
                // The loop runs through the whole batch even after a match, because each returned
                // object has to be released; `!found` merely skips further tests.
                for (ULONG i = 0; i < returned; ++i) {
                    VARIANT v;
                    g_WinApi.VariantInit(&v);
                    if (!found && SUCCEEDED(batch[i]->Get(deviceId, 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR &&
                        v.bstrVal && wcsstr(v.bstrVal, L"IG_")) {
                        const wchar_t *vid = wcsstr(v.bstrVal, L"VID_");
                        const wchar_t *pid = wcsstr(v.bstrVal, L"PID_");
                        // wcstoul stops at the first character that is not a hex digit. From
                        // "VID_1234&PID_5678&IG_00" it reads 0x1234 and 0x5678, which combine to
                        // 0x56781234, the product in the high word and the vendor in the low word,
                        // as in `Data1`.
                        unsigned long vendor = vid ? wcstoul(vid + 4, nullptr, 16) : 0;
                        unsigned long productId = pid ? wcstoul(pid + 4, nullptr, 16) : 0;
                        if (((productId << 16) | vendor) == product.Data1) found = true;
                    }
                    // Frees the string that `v.bstrVal` points to, so it has to follow the
                    // comparison. VariantInit above makes this call valid even when Get failed.
                    g_WinApi.VariantClear(&v);
                    batch[i]->Release();
                }
                if (found) break;
            }
            objects->Release();
        }
        services->Release();
    }
    if (space) g_WinApi.SysFreeString(space);
    if (className) g_WinApi.SysFreeString(className);
    if (deviceId) g_WinApi.SysFreeString(deviceId);
    locator->Release();
    return found;
}

// Acquires the pad, and if that fails, for example because the exclusive foreground level is asked
// for while the window is not in front, lowers it to shared background access and tries again. The
// level can be changed here because the failed Acquire left the device unacquired. `pad.device`
// must not be null.
bool AcquireWithFallback(PAD_RECORD &pad) {
    if (SUCCEEDED(pad.device->Acquire())) return true;
    pad.device->SetCooperativeLevel(g_MainWindow.window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    pad.exclusive = 0;
    return SUCCEEDED(pad.device->Acquire());
}

// Called by EnumDevices for each attached game controller. A device that cannot be created, or
// that XInput already covers, returns DIENUM_CONTINUE so that the remaining ones are still looked
// at; only a full pad table stops the enumeration.
BOOL CALLBACK EnumPadCallback(LPCDIDEVICEINSTANCEW instance, LPVOID) {
    if (g_input.padCount >= MAX_PAD_NUM) return DIENUM_STOP;
    WriteLogUtf16(u"DirectInput 対応入力装置を検出しました\n");
    LogGuid(u"Device Product GUID  : ", instance->guidProduct);
    LogGuid(u"Device Instance GUID : ", instance->guidInstance);

    WriteLogUtf16(u"DirectInputDevice8 の作成... ");
    IDirectInputDevice8W *device = nullptr;
    const HRESULT created = g_input.directInput->CreateDevice(instance->guidInstance, &device, nullptr);
    if (FAILED(created) || !device) {
        WriteLogFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(created));
        WriteLogUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します\n");
        return DIENUM_CONTINUE;
    }
    WriteLogUtf16(u"DirectInputDevice の情報を取得します... ");
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    device->GetDeviceInfo(&info);
    WriteLogFormatUtf16(u"Device Product Name  : %s", reinterpret_cast<const char16_t *>(info.tszProductName));
    WriteLogFormatUtf16(u"Device Instance Name : %s", reinterpret_cast<const char16_t *>(info.tszInstanceName));

    wchar_t upper[MAX_PATH];
    // wcsncpy adds no terminator when the source fills the buffer, hence the explicit zero in the
    // last place.
    wcsncpy(upper, info.tszInstanceName, MAX_PATH - 1);
    upper[MAX_PATH - 1] = 0;
    for (wchar_t *p = upper; *p; ++p)
        if (*p >= L'a' && *p <= L'z') *p = static_cast<wchar_t>(*p - L'a' + L'A');
    WriteLogUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
    // The tests go from cheap to costly: two name comparisons on the upper-cased name, then the
    // WMI query only if both fail.
    bool isXInput = wcsstr(upper, L"XBOX 360 FOR WINDOWS") != nullptr;
    WriteLogUtf16(isXInput ? u"一致\n" : u"不一致\n");
    if (!isXInput) {
        WriteLogUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
        isXInput = wcsstr(upper, L"XBOX ONE FOR WINDOWS") != nullptr;
        WriteLogUtf16(isXInput ? u"一致\n" : u"不一致\n");
    }
    if (!isXInput && g_WindowSettings.osVersionCode >= 268) {
        WriteLogUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        isXInput = IsXInputDeviceByWmi(instance->guidProduct);
        WriteLogUtf16(isXInput ? u"一致\n" : u"不一致\n");
    }
    // A device that XInput serves would otherwise be registered twice. It is dropped only if the
    // XInput check registered at least one pad; without one, for example when no XInput library
    // was loaded, it stays usable as an ordinary DirectInput pad.
    if (isXInput && g_input.xinputPadCount > 0) {
        device->Release();
        WriteLogUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します\n");
        return DIENUM_CONTINUE;
    }

    // AddPad cannot return null here, since the callback checked the capacity at its top and adds
    // nothing before this line. From here on the record owns the device.
    PAD_RECORD *pad = AddPad();
    pad->device = device;
    pad->instanceGuid = instance->guidInstance;
    pad->productGuid = instance->guidProduct;
    // At most 259 characters are copied into 260; ClearPadRecord zeroed the array, so the last
    // place remains the terminator.
    wcsncpy(pad->instanceName, info.tszInstanceName, 259);
    wcsncpy(pad->productName, info.tszProductName, 259);
    // The data format comes first: the axis properties below address the axes by their offsets in
    // it, and RefreshPad reads the device as a DIJOYSTATE, the structure this format describes.
    device->SetDataFormat(&c_dfDIJoystick);
    pad->exclusive = 1;
    if (FAILED(device->SetCooperativeLevel(g_MainWindow.window, DISCL_FOREGROUND | DISCL_EXCLUSIVE))) {
        device->SetCooperativeLevel(g_MainWindow.window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        pad->exclusive = 0;
    }
    // RefreshPad copies the axis values without scaling them, so the device itself must deliver
    // them in the range -1000 to 1000.
    SetAxesProperty<DIPROPRANGE>(device, DIPROP_RANGE, [](DIPROPRANGE *range) {
        range->lMin = -1000;
        range->lMax = 1000;
    });
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (SUCCEEDED(device->GetCapabilities(&caps)))
        WriteLogFormatUtf16(u"成功　ボタンの数は %d 個です", static_cast<int>(caps.dwButtons));
    SetDeviceDeadZone(device, pad->deadZone);
    // The event has to be set before the device is acquired, as DirectInput rejects the change
    // afterwards.
    pad->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (pad->event) device->SetEventNotification(pad->event);
    // A failure here is tolerated: the pad stays registered, and RefreshPad tries to acquire it
    // again when a read fails.
    AcquireWithFallback(*pad);
    WriteLogFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", g_input.padCount);
    WriteLogUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
    return DIENUM_CONTINUE;
}

// The multimedia joysticks 0..15, while joyGetDevCaps knows them.
void AddWinmmPads() {
    // Runs after SetupPads, so these pads are numbered after the XInput ones. Those may already
    // fill part of the table, which is why AddPad can return null although `id` is below
    // MAX_PAD_NUM.
    for (UINT id = 0; id < MAX_PAD_NUM && g_WinApi.joyGetDevCapsW; ++id) {
        JOYCAPSW caps;
        if (g_WinApi.joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
        PAD_RECORD *pad = AddPad();
        if (!pad) break;
        pad->joyId = id;
        pad->joyCapsFlags = caps.wCaps;
    }
}

// Rebuilds the pad table from nothing, so pad numbers can change and per-pad values return to
// their defaults. XInput controllers come before the DirectInput enumeration because
// EnumPadCallback relies on `xinputPadCount` to leave out devices that are already served.
int SetupPads(bool directInputPart) {
    ReleasePads();
    WriteLogUtf16(u"ジョイパッドの初期化... \n");
    WriteLogUtf16(u"XInput 対応コントローラーのチェックを開始します\n");
    if (g_input.xinputGetState) {
        for (DWORD i = 0; i < 4; ++i) {
            WriteLogFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", static_cast<int>(i));
            XINPUT_STATE state;
            if (g_input.xinputGetState(i, &state) != ERROR_SUCCESS) {
                WriteLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", static_cast<int>(i));
                continue;
            }
            WriteLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", static_cast<int>(i));
            PAD_RECORD *pad = AddPad();
            if (!pad) break;
            pad->xinputIndex = static_cast<int>(i);
            // XInputGetState reports no name, so these pads all get the same fixed one.
            wcscpy(pad->instanceName, L"Controller (XBOX 360 For Windows)");
            wcscpy(pad->productName, L"Controller (XBOX 360 For Windows)");
            ++g_input.xinputPadCount;
            WriteLogFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", static_cast<int>(i),
                                g_input.padCount);
        }
    }
    WriteLogUtf16(u"XInput 対応コントローラーのチェック完了\n");
    // The second test keeps the marker value from being used as an object, so a caller such as
    // ResetPads may pass true on the fallback path too.
    if (directInputPart && UsingDirectInput()) {
        WriteLogUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します\n");
        g_input.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumPadCallback, nullptr, DIEDFL_ATTACHEDONLY);
        WriteLogUtf16(u"DirectInput 対応ジョイパッドの列挙終了\n");
    }
    return 0;
}

// Brings one pad's state up to date. It reads the hardware at most once per millisecond and pad,
// so several getters called close together see the same state. `index` must be within `padCount`.
void RefreshPad(int index) {
    PAD_RECORD &pad = g_input.pads[index];
    const DWORD now = NowMs();
    // `updated` is needed because a time of 0 is a valid clock value and could not mark a record
    // that was never read.
    if (pad.updated && static_cast<DWORD>(pad.lastUpdateTime) == now) return;
    pad.updated = 1;
    pad.lastUpdateTime = static_cast<int>(now);
    if (pad.xinputIndex >= 0) {
        XINPUT_STATE state;
        // A controller that has been unplugged reads as neutral but keeps its slot and its number,
        // so it works again once it is back at the same XInput index.
        if (!g_input.xinputGetState || g_input.xinputGetState(static_cast<DWORD>(pad.xinputIndex), &state) != ERROR_SUCCESS) {
            std::memset(&pad.xinput, 0, sizeof pad.xinput);
            ClearPadJoystickState(&pad.joy);
            return;
        }
        const XINPUT_GAMEPAD &g = state.Gamepad;
        // Fills both forms at once, so an XInput pad also answers GetPadRawState and
        // GetPadInputWord.
        MapXInputGamepad(g.wButtons, g.bLeftTrigger, g.bRightTrigger, g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY,
                         pad.deadZone, &pad.joy, &pad.xinput);
        return;
    }
    if (pad.device) {
        DIJOYSTATE state;
        // Some devices deliver new data only when polled; for the others the call has no effect.
        pad.device->Poll();
        HRESULT r = pad.device->GetDeviceState(sizeof state, &state);
        if (FAILED(r)) {
            // An exclusive foreground device is lost when the window goes inactive and cannot be
            // regained at that level, so it is made shared before the new Acquire. In the other
            // cases acquiring it again is enough.
            if (!g_MainWindow.active && pad.exclusive) {
                pad.device->Unacquire();
                pad.device->SetCooperativeLevel(g_MainWindow.window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
                pad.exclusive = 0;
            }
            pad.device->Acquire();
            r = pad.device->GetDeviceState(sizeof state, &state);
        }
        if (FAILED(r)) {
            ClearPadJoystickState(&pad.joy);
            return;
        }
        // The copy relies on PAD_JOYSTICK_STATE having the member layout of DIJOYSTATE and being
        // no larger than it.
        std::memcpy(&pad.joy, &state, sizeof pad.joy);
        return;
    }
    // The multimedia joystick functions.
    JOYINFOEX info = {};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (!g_WinApi.joyGetPosEx || g_WinApi.joyGetPosEx(pad.joyId, &info) != JOYERR_NOERROR) {
        ClearPadJoystickState(&pad.joy);
        return;
    }
    ClearPadJoystickState(&pad.joy);
    pad.joy.lX = MapWinmmAxis(info.dwXpos, pad.deadZone);
    pad.joy.lY = MapWinmmAxis(info.dwYpos, pad.deadZone);
    // The optional axes are taken only when the capabilities name them. R, U and V go to the
    // places DirectInput calls Rz, Rx and Ry.
    if (pad.joyCapsFlags & JOYCAPS_HASZ) pad.joy.lZ = MapWinmmAxis(info.dwZpos, pad.deadZone);
    if (pad.joyCapsFlags & JOYCAPS_HASR) pad.joy.lRz = MapWinmmAxis(info.dwRpos, pad.deadZone);
    if (pad.joyCapsFlags & JOYCAPS_HASU) pad.joy.lRx = MapWinmmAxis(info.dwUpos, pad.deadZone);
    if (pad.joyCapsFlags & JOYCAPS_HASV) pad.joy.lRy = MapWinmmAxis(info.dwVpos, pad.deadZone);
    for (int b = 0; b < 24; ++b) pad.joy.rgbButtons[b] = (info.dwButtons & (1u << b)) ? 0x80 : 0;
    // Both interfaces give the hat's angle in hundredths of a degree, so 9000 (right) passes
    // unchanged. Only the centred value differs: 65535 here, 0xFFFFFFFF in the DirectInput layout.
    if (pad.joyCapsFlags & JOYCAPS_HASPOV) pad.joy.rgdwPOV[0] = info.dwPOV == 65535 ? 0xFFFFFFFFu : info.dwPOV;
}

// ---- Set-up ----------------------------------------------------------------------------------

void CreateDirectInputMouse() {
    WriteLogUtf16(u"マウスデバイスの初期化... ");
    IDirectInputDevice8W *mouse = nullptr;
    // The tests stop at the first failure, so `mouse` is used only once it exists. The mouse is
    // not acquired here; GetMouseButtons does that when its first read fails.
    if (FAILED(g_input.directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) || !mouse ||
        FAILED(mouse->SetDataFormat(&c_dfDIMouse2)) ||
        FAILED(mouse->SetCooperativeLevel(g_MainWindow.window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
        if (mouse) mouse->Release();
        WriteLogUtf16(u"マウスデバイスの取得に失敗しました\n");
        return;
    }
    g_input.mouse = mouse;
    WriteLogUtf16(u"初期化成功\n");
}

// Sets up the keyboard in full or not at all. On failure `g_input.keyboard` stays null, and
// ReadKeyboard then takes the keys from GetKeyboardState.
void CreateDirectInputKeyboard() {
    WriteLogUtf16(u"キーボードデバイスの初期化... ");
    IDirectInputDevice8W *keyboard = nullptr;
    bool ok = SUCCEEDED(g_input.directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) && keyboard &&
              SUCCEEDED(keyboard->SetDataFormat(&c_dfDIKeyboard)) &&
              SUCCEEDED(keyboard->SetCooperativeLevel(g_MainWindow.window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    if (ok) {
        DIPROPDWORD p = {};
        p.diph.dwSize = sizeof p;
        p.diph.dwHeaderSize = sizeof p.diph;
        p.diph.dwHow = DIPH_DEVICE;
        p.dwData = 100;
        if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &p.diph)))
            WriteLogUtf16(u"キーボードのプロパティ設定に失敗しました\n");
        // A manual-reset event: it stays signalled after a key change until ReadKeyboard has read
        // the state and resets it. It is attached before Acquire, since an acquired device refuses
        // it.
        g_input.keyboardEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HRESULT r = keyboard->SetEventNotification(g_input.keyboardEvent);
        // DI_POLLEDDEVICE is a success code that says the device must be polled, so it is not
        // logged as a failure.
        if (r != DI_OK && r != DI_POLLEDDEVICE) WriteLogUtf16(u"キーボードイベントのセットアップが失敗しました\n");
        ok = SUCCEEDED(keyboard->Acquire()) || SUCCEEDED(keyboard->Acquire());
    }
    if (!ok) {
        if (keyboard) {
            // The device is released before its event handle is closed, so it cannot signal a
            // closed handle.
            keyboard->SetEventNotification(nullptr);
            keyboard->Release();
        }
        if (g_input.keyboardEvent) CloseHandle(g_input.keyboardEvent);
        g_input.keyboardEvent = nullptr;
        WriteLogUtf16(u"キーボードデバイスの取得に失敗しました\n");
        return;
    }
    g_input.keyboard = keyboard;
    WriteLogUtf16(u"初期化成功\n");
}

int InitInputSystem_Win() {
    EnsureWinApiTable_Win();
    const int started = g_input.started;
    // The caller has already set `started`, so the value is carried over the wipe. The wipe drops
    // pointers without releasing them, so the input must have been ended, or not yet started, when
    // this runs.
    std::memset(&g_input, 0, sizeof g_input);
    g_input.started = started;
    // The message pump runs during the set-up and may call the window handlers; with this flag
    // set, a device change that arrives meanwhile makes ResetPads return instead of rebuilding the
    // pads half-way.
    g_input.inSetup = 1;
    for (auto &pad : g_input.pads) ClearPadRecord(&pad);

    WriteLogUtf16(u"XInput DLL の読み込み中... ");
    // Loaded once and kept: an XInput library may run a thread of its own (a device watcher), which
    // would crash in unloaded code after a FreeLibrary.
    static HMODULE xinput = nullptr;
    static const char *kXInputLibraries[3] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
    // The first library that loads wins, with the newest tried first. On a restart the static
    // handle is already set and the loop does not run.
    for (int i = 0; i < 3 && !xinput; ++i) xinput = LoadLibraryA(kXInputLibraries[i]);
    g_input.xinputLibrary = xinput;
    if (g_input.xinputLibrary) {
        WriteLogUtf16(u"成功\n");
        // A name that the library does not export gives null, so the callers test the pointers
        // before use.
        g_input.xinputGetState = reinterpret_cast<XInputGetStateFn>(
            reinterpret_cast<void *>(GetProcAddress(g_input.xinputLibrary, "XInputGetState")));
        g_input.xinputSetState = reinterpret_cast<XInputSetStateFn>(
            reinterpret_cast<void *>(GetProcAddress(g_input.xinputLibrary, "XInputSetState")));
    } else {
        WriteLogUtf16(u"失敗、XInputは使用しません\n");
    }

    g_inputSettings.directInputOff = 0;
    if (g_inputSettings.directInputWanted) {
        WriteLogUtf16(u"DirectInput関係初期化処理\n");
        WriteLogUtf16(u"DirectInput8 の取得を試みます...");
        IDirectInput8W *di = nullptr;
        if (FAILED(g_WinApi.CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                                             reinterpret_cast<void **>(&di))) ||
            !di) {
            WriteLogUtf16(u"取得に失敗。");
            WriteLogUtf16(u"DirectInput を使用しません。\n");
            g_inputSettings.directInputOff = 1;
        } else {
            WriteLogUtf16(u"成功\n");
            WriteLogUtf16(u"引き続き初期化処理... ");
            // An object obtained through CoCreateInstance, unlike one from DirectInput8Create, is
            // not ready for use until Initialize has succeeded.
            if (FAILED(di->Initialize(g_MainWindow.instance ? g_MainWindow.instance : GetModuleHandleW(nullptr),
                                      DIRECTINPUT_VERSION))) {
                di->Release();
                WriteLogUtf16(u"初期化に失敗。");
                WriteLogUtf16(u"DirectInput を使用しません。\n");
                g_inputSettings.directInputOff = 1;
            } else {
                WriteLogUtf16(u"初期化成功\n");
                // Has to be stored before the three set-up steps below, which create or enumerate
                // their devices through it.
                g_input.directInput = di;
                RunMessagePump();
                SetupPads(true);
                WriteLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
                CreateDirectInputMouse();
                CreateDirectInputKeyboard();
                WriteLogUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
            }
        }
    }
    // Reached when DirectInput was not wanted as well as when it failed. The marker is stored at
    // the end so that TerminateInputDevices knows this path was taken.
    if (!UsingDirectInput()) {
        RunMessagePump();
        SetupPads(false);
        WriteLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
        AddWinmmPads();
        WriteLogFormatUtf16(u"パッドの数は %d 個です", g_input.padCount);
        g_input.directInput = kWinmmSentinel;
        WriteLogUtf16(u"入力関連の初期化をしました\n");
    }

    // SetPadKeyAssignment may have filled and changed the table before the start, and the flag
    // keeps those assignments from being overwritten.
    if (!g_inputSettings.keyTableSet) {
        FillDefaultPadKeyTable(g_inputSettings.keyTable);
        g_inputSettings.keyTableSet = 1;
    }
    g_input.inSetup = 0;
    return 0;
}

// Each getter first waits while the window is inactive and starts the input when it is not
// started; then the getter returns the start's result instead of its own.
bool PrepareGetter(int *result) {
    // The wait is left out while `inActivation` is set, so a getter reached from the activation
    // handling does not block there. When IsWindowClosing holds, the getter yields 0 and the input
    // is not started anew.
    if (!g_MainWindow.inActivation) WaitWhileInactive();
    if (g_input.started) return true;
    *result = IsWindowClosing() ? 0 : InitInputDevices();
    return false;
}

// Refreshes `keyState`, by DirectInput if the keyboard device exists and by GetKeyboardState
// otherwise. A getter's read also pumps the window messages; RefreshKeyboardState passes false and
// leaves the pump alone. When a read fails, the last known keys stay in place.
void ReadKeyboard(bool fromGetter) {
    if (g_input.keyReadGuard) return;
    const DWORD now = NowMs();
    if (g_input.keyboard) {
        const bool signalled = g_input.keyboardEvent && WaitForSingleObject(g_input.keyboardEvent, 0) == WAIT_OBJECT_0;
        // Within the same millisecond the old state is good enough, unless the event says that a
        // key has changed since.
        if (!signalled && g_input.keyReadValid && now == g_input.lastKeyReadTime) return;
        g_input.keyReadGuard = 1;
        // A result of -1 ends the read early. The guard must be cleared on this path too, or no
        // later read would ever run.
        if (fromGetter && RunMessagePump() == -1) {
            g_input.keyReadGuard = 0;
            return;
        }
        unsigned char state[256];
        HRESULT r = g_input.keyboard->GetDeviceState(sizeof state, state);
        // The device can be lost at any time, so one Acquire and a second read follow a failure.
        if (FAILED(r)) {
            g_input.keyboard->Acquire();
            r = g_input.keyboard->GetDeviceState(sizeof state, state);
        }
        if (SUCCEEDED(r)) {
            std::memcpy(g_input.keyState, state, sizeof state);
            BYTE vk[256];
            // The right shift key is taken from Windows' own key state and replaces what
            // DirectInput reported for it.
            if (g_WinApi.GetKeyboardState(vk)) g_input.keyState[MD_DIK_RSHIFT] = vk[VK_RSHIFT] & 0x80;
        }
        // Without this the manual-reset event would stay signalled, and the limit of one read per
        // millisecond would no longer hold.
        if (g_input.keyboardEvent) ResetEvent(g_input.keyboardEvent);
    } else {
        // On another thread the keys of the last read from the window's thread remain in force.
        if (!OnWindowThread()) return;
        if (g_input.keyReadValid && now == g_input.lastKeyReadTime) return;
        g_input.keyReadGuard = 1;
        if (fromGetter && RunMessagePump() == -1) {
            g_input.keyReadGuard = 0;
            return;
        }
        BYTE vk[256];
        if (g_WinApi.GetKeyboardState(vk)) {
            // Cleared only after the new state has arrived, so a failed call does not release held
            // keys. Codes for which VirtualKeyToDik gives 0 have no place in the table and are
            // skipped.
            std::memset(g_input.keyState, 0, sizeof g_input.keyState);
            for (int v = 0; v < 256; ++v) {
                if (!(vk[v] & 0x80)) continue;
                const int dik = VirtualKeyToDik(v);
                if (dik) g_input.keyState[dik] = 0x80;
            }
            // The same call also yields the mouse buttons, which GetMouseButtons takes from here
            // when there is no DirectInput keyboard.
            g_input.fallbackMouse[0] = (vk[VK_LBUTTON] & 0x80) != 0;
            g_input.fallbackMouse[1] = (vk[VK_RBUTTON] & 0x80) != 0;
            g_input.fallbackMouse[2] = (vk[VK_MBUTTON] & 0x80) != 0;
            const bool vista = g_WindowSettings.osVersionCode >= 264;
            g_input.fallbackMouse[3] = vista && (vk[VK_XBUTTON1] & 0x80) != 0;
            g_input.fallbackMouse[4] = vista && (vk[VK_XBUTTON2] & 0x80) != 0;
            g_input.fallbackMouseValid = 1;
        }
    }
    g_input.lastKeyReadTime = now;
    g_input.keyReadValid = 1;
    g_input.keyReadGuard = 0;
}

// Turns a caller's pad number, which starts at 1, into an index. The low 12 bits count and higher
// flag bits are dropped: 0x1002 gives 2 and so index 1, provided two pads exist. Number 0 and
// numbers beyond `padCount` give -1.
int PadIndex(int padNumber) {
    const int n = padNumber & 0xFFF;
    return n >= 1 && n <= g_input.padCount ? n - 1 : -1;
}

} // namespace

// ---- Start and end ---------------------------------------------------------------------------

int InitInputDevices() {
    if (g_input.started) return 0;
    if (g_input.inSetup) return 0;
    // Set before the set-up so that a getter called from within it does not start the input a
    // second time.
    g_input.started = 1;
    if (!g_inputSettings.defaultDeadZoneSet) {
        g_inputSettings.defaultDeadZoneSet = 1;
        g_inputSettings.defaultDeadZone = DEFAULT_PAD_DEAD_ZONE;
        g_inputSettings.defaultDeadZoneFraction = 0.35;
    }
    if (InitInputSystem_Win() != 0) {
        g_input.started = 0;
        return -1;
    }
    // For a hat, 0 is a direction (up) and 0xFFFFFFFF is centred, so the hats need this value
    // before their first read.
    for (auto &pad : g_input.pads)
        for (uint32_t &pov : pad.joy.rgdwPOV) pov = 0xFFFFFFFFu;
    return 0;
}

// Releases the devices first and the DirectInput object last, and does not touch the marker value
// as an object. Clearing `g_input` also clears `started`, so a later getter can start the input
// again; the settings and the loaded XInput library stay.
int TerminateInputDevices() {
    if (UsingDirectInput()) {
        WriteLogUtf16(u"DirectInput 関連の終了処理... 完了\n");
        ReleasePads();
        if (g_input.keyboard) {
            g_input.keyboard->Unacquire();
            g_input.keyboard->SetEventNotification(nullptr);
            g_input.keyboard->Release();
        }
        if (g_input.keyboardEvent) CloseHandle(g_input.keyboardEvent);
        if (g_input.mouse) {
            g_input.mouse->Unacquire();
            g_input.mouse->Release();
        }
        g_input.directInput->Release();
    } else if (g_input.directInput == kWinmmSentinel) {
        WriteLogUtf16(u"入力関連の終了処理... 完了\n");
        ReleasePads();
    }
    std::memset(&g_input, 0, sizeof g_input);
    return 0;
}

// Whether DirectInput is created is decided at the next start. DirectInputMouseInUse, however,
// looks at the setting on each call, so the choice of mouse source can change at once.
int SetDirectInputWanted(int wanted) {
    g_inputSettings.directInputWanted = wanted ? 1 : 0;
    return 0;
}

int ResetPads() {
    // Does nothing during the set-up, which builds the pad table itself.
    if (!g_input.started || g_input.inSetup) return 0;
    SetupPads(true);
    // SetupPads emptied the table, so the multimedia pads have to be added again on the fallback
    // path.
    if (!UsingDirectInput()) AddWinmmPads();
    WriteLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

// The counterpart of ReleaseExclusiveInput. Each pad is unacquired first, because the cooperative
// level cannot be changed on an acquired device. Exclusive access is asked for only while the
// window is active; if it is refused, the pad becomes shared.
int ReacquireInputDevices() {
    if (!UsingDirectInput()) return 0;
    for (int i = 0; i < g_input.padCount; ++i) {
        PAD_RECORD &pad = g_input.pads[i];
        if (!pad.device) continue;
        pad.device->Unacquire();
        if (g_MainWindow.active) {
            pad.exclusive = 1;
            if (FAILED(pad.device->SetCooperativeLevel(g_MainWindow.window, DISCL_FOREGROUND | DISCL_EXCLUSIVE))) {
                pad.device->SetCooperativeLevel(g_MainWindow.window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
                pad.exclusive = 0;
            }
        }
        AcquireWithFallback(pad);
    }
    if (g_input.keyboard) {
        g_input.keyboard->Unacquire();
        g_input.keyboard->Acquire();
    }
    return 0;
}

// ---- Keyboard --------------------------------------------------------------------------------

int RefreshKeyboardState() {
    // Unlike the getters, this neither waits for the window nor starts the input.
    if (!g_input.started) return 0;
    ReadKeyboard(false);
    return 0;
}

int IsKeyDown(int dikCode) {
    int result;
    if (!PrepareGetter(&result)) return result;
    ReadKeyboard(true);
    // Checked after the read, so a call with a code outside 0 to 255 still refreshes the keys and
    // pumps messages before it returns 0.
    if (dikCode < 0 || dikCode > 255) return 0;
    return (g_input.keyState[dikCode] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(unsigned char buffer[256]) {
    int result;
    if (!PrepareGetter(&result)) return result;
    ReadKeyboard(true);
    if (!buffer) return -1;
    // Turns the 0x80 bit into a plain 1, so the caller's buffer holds 0 or 1.
    for (int i = 0; i < 256; ++i) buffer[i] = (g_input.keyState[i] & 0x80) ? 1 : 0;
    return 0;
}

// Looks at the last read state without refreshing it, pumping messages or starting the input. The
// caller is responsible for an earlier read, for instance through RefreshKeyboardState.
int IsKeyStateDown_Win(int dikCode) {
    return dikCode >= 0 && dikCode < 256 && (g_input.keyState[dikCode] & 0x80) ? 1 : 0;
}

int GetHookedKeyState(int which) { return which >= 0 && which < 2 ? g_input.hookedKeys[which] : 0; }

// ---- Pads ------------------------------------------------------------------------------------

int GetPadCount() {
    int result;
    if (!PrepareGetter(&result)) return result;
    return g_input.padCount;
}

// Joins a pad's input bits with those of the keys assigned to it. With PAD_NUMBER_ADD_KEYS the
// keys count even when no such pad is connected; without the flag a missing pad gives 0.
unsigned GetPadInputWord(int padNumber) {
    int result;
    if (!PrepareGetter(&result)) return static_cast<unsigned>(result);
    const bool addKeys = (padNumber & PAD_NUMBER_ADD_KEYS) != 0;
    const int index = PadIndex(padNumber);
    unsigned word = 0;
    if (index >= 0) {
        RefreshPad(index);
        word = ComputePadInputWord(g_input.pads[index].joy);
    } else if (!addKeys) {
        return 0;
    }
    if (addKeys) {
        ReadKeyboard(true);
        int tableIndex = (padNumber & 0xFFF) - 1;
        // Pad number 0 with the flag uses the key assignments of the first pad.
        if (tableIndex < 0) tableIndex = 0;
        word |= ComputeKeyTableInputWord(g_inputSettings.keyTable, tableIndex, g_input.keyState);
    }
    return word;
}

int GetPadRawState(int padNumber, PAD_JOYSTICK_STATE *state) {
    int result;
    if (!PrepareGetter(&result)) return result;
    const int index = PadIndex(padNumber);
    if (index < 0) {
        // The output is set to neutral even on failure, so a caller that ignores the -1 does not
        // work with old data.
        if (state) ClearPadJoystickState(state);
        return -1;
    }
    RefreshPad(index);
    if (state) *state = g_input.pads[index].joy;
    return 0;
}

int GetPadXInputState(int padNumber, PAD_XINPUT_STATE *state) {
    int result;
    if (!PrepareGetter(&result)) return result;
    const int index = PadIndex(padNumber);
    if (index < 0 || g_input.pads[index].xinputIndex < 0) {
        if (state) std::memset(state, 0, sizeof *state);
        return -1;
    }
    RefreshPad(index);
    if (state) *state = g_input.pads[index].xinput;
    return 0;
}

// Gives 1 for an XInput controller, 0 for another pad and -1 for a number with no pad.
int IsXInputPad(int padNumber) {
    int result;
    if (!PrepareGetter(&result)) return result;
    const int index = PadIndex(padNumber);
    if (index < 0) return -1;
    return g_input.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int SetPadDeadZone(int padNumber, double fraction) {
    int result;
    if (!PrepareGetter(&result)) return result;
    const int index = PadIndex(padNumber);
    if (index < 0) return -1;
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    PAD_RECORD &pad = g_input.pads[index];
    const int value = static_cast<int>(fraction * 65536);
    pad.deadZoneFraction = fraction;
    // A fraction of 0.5 is 32,768 here. Only a DirectInput device has to be told, as it applies
    // the dead zone itself; for the other pads RefreshPad passes `pad.deadZone` to the mapping at
    // the next read.
    if (value != pad.deadZone) {
        pad.deadZone = value;
        if (pad.device) SetDeviceDeadZone(pad.device, value);
    }
    return 0;
}

int SetPadKeyAssignment(int padNumber, int inputBit, const int keys[PAD_KEY_ASSIGN_NUM]) {
    if (padNumber < 1 || padNumber > MAX_PAD_NUM || inputBit < 0 || inputBit >= PAD_INPUT_BIT_NUM || !keys) return -1;
    // May be called before the input starts. The defaults are filled in first, so that the other
    // entries are valid and the set-up does not overwrite this assignment.
    if (!g_inputSettings.keyTableSet) {
        FillDefaultPadKeyTable(g_inputSettings.keyTable);
        g_inputSettings.keyTableSet = 1;
    }
    for (int k = 0; k < PAD_KEY_ASSIGN_NUM; ++k) g_inputSettings.keyTable[padNumber - 1][inputBit][k] = keys[k];
    return 0;
}

// To be called regularly: it ends vibrations whose time is up and passes the motor speeds to the
// XInput controllers. For other pads only the timers run.
int ServicePads() {
    if (!g_input.started) return 0;
    const DWORD now = NowMs();
    for (int i = 0; i < g_input.padCount; ++i) {
        PAD_RECORD &pad = g_input.pads[i];
        for (PAD_MOTOR &m : pad.motors)
            if (m.playing && m.duration >= 0 && static_cast<int>(now) - m.startTime >= m.duration) m.playing = 0;
        if (pad.xinputIndex < 0 || !g_input.xinputSetState) continue;
        // Silence sends speed 0 but leaves `playing` and the timer alone, so a vibration with time
        // left is felt again once the window is active. A power of 5,000 is sent as 5,000 x 65,535
        // / 10,000 = 32,767.
        const bool silent = NotActiveOrMinimisedForInput();
        WORD speed[2];
        for (int k = 0; k < 2; ++k)
            speed[k] = (!pad.motors[k].playing || silent)
                           ? 0
                           : static_cast<WORD>(static_cast<int64_t>(pad.motors[k].power) * 65535 / 10000);
        // Sends on the first call, on a change and at least once a second. The unsigned
        // subtraction stays right when the clock wraps round.
        if (!pad.sentOnce || speed[0] != pad.sentSpeed[0] || speed[1] != pad.sentSpeed[1] ||
            now - pad.lastSendTime >= 1000) {
            XINPUT_VIBRATION v = {speed[0], speed[1]};
            g_input.xinputSetState(static_cast<DWORD>(pad.xinputIndex), &v);
            pad.sentSpeed[0] = speed[0];
            pad.sentSpeed[1] = speed[1];
            pad.lastSendTime = now;
            pad.sentOnce = 1;
        }
    }
    return 0;
}

// ---- Mouse -----------------------------------------------------------------------------------

namespace {

bool DirectInputMouseInUse() {
    return g_input.mouse && (g_inputSettings.directInputWanted || g_WindowSettings.osVersionCode < 264);
}

} // namespace

// Returns one bit per button: left is 1, right 2, middle 4 and the two extra buttons 8 and 16, so
// left and middle together give 5. The DirectInput path reads up to eight buttons and is taken
// only while the window is active.
int GetMouseButtons() {
    int result;
    if (!PrepareGetter(&result)) return result;
    if (DirectInputMouseInUse() && g_MainWindow.active) {
        DIMOUSESTATE2 state;
        HRESULT r = g_input.mouse->GetDeviceState(sizeof state, &state);
        if (FAILED(r)) {
            g_input.mouse->Acquire();
            r = g_input.mouse->GetDeviceState(sizeof state, &state);
        }
        if (FAILED(r)) return 0;
        int buttons = 0;
        for (int b = 0; b < 8; ++b)
            if (state.rgbButtons[b] & 0x80) buttons |= 1 << b;
        // The wheel value is the movement since the last read, and reading uses it up. It must be
        // added here, or turns seen while asking for the buttons would be lost to
        // GetMouseWheelTurns.
        g_input.directInputWheel += state.lZ;
        return buttons;
    }
    // ReadKeyboard fills `fallbackMouse` only when there is no DirectInput keyboard. With one, or
    // before the first successful read, the buttons are fetched directly.
    if (!g_input.fallbackMouseValid || g_input.keyboard) {
        BYTE vk[256];
        if (!g_WinApi.GetKeyboardState(vk)) return 0;
        const bool vista = g_WindowSettings.osVersionCode >= 264;
        g_input.fallbackMouse[0] = (vk[VK_LBUTTON] & 0x80) != 0;
        g_input.fallbackMouse[1] = (vk[VK_RBUTTON] & 0x80) != 0;
        g_input.fallbackMouse[2] = (vk[VK_MBUTTON] & 0x80) != 0;
        g_input.fallbackMouse[3] = vista && (vk[VK_XBUTTON1] & 0x80) != 0;
        g_input.fallbackMouse[4] = vista && (vk[VK_XBUTTON2] & 0x80) != 0;
    } else {
        ReadKeyboard(true);
    }
    int buttons = 0;
    for (int b = 0; b < 5; ++b)
        if (g_input.fallbackMouse[b]) buttons |= 1 << b;
    return buttons;
}

int GetMouseWheelTurns(int reset) {
    int result;
    if (!PrepareGetter(&result)) return result;
    int *counter = &g_input.wheelVertical;
    if (DirectInputMouseInUse()) {
        // Called for its side effect of adding the newest wheel movement to `directInputWheel`;
        // the buttons are not needed.
        GetMouseButtons();
        counter = &g_input.directInputWheel;
    }
    return TakeWheelTurns(counter, reset);
}

int GetCursorClientPosition(int *x, int *y) { return QueryCursorScreenPos(x, y); }

int SetCursorScreenPosition(int x, int y) {
    // The cursor can be set before the input has been started, so the function table is made ready
    // here.
    EnsureWinApiTable_Win();
    int dx = x, dy = y;
    if (g_WindowSettings.windowed) {
        ConvertScreenToDesktopPosWindowed(CurrentWindowView(), x, y, &dx, &dy);
    } else if (g_MediaServices.ConvertScreenPosToWindowPos) {
        // If the conversion reports a failure, the position is used as given.
        if (g_MediaServices.ConvertScreenPosToWindowPos(x, y, &dx, &dy) != 0) dx = x, dy = y;
    }
    g_WinApi.SetCursorPos(dx, dy);
    return 0;
}

// ---- Touch -----------------------------------------------------------------------------------

int StoreTouchInput(const TOUCH_INPUT_RECORD *record) {
    if (!record) return -1;
    g_input.touch = *record;
    // The count is limited at both ends after the copy, so that it stays within the bounds of the
    // point array.
    if (g_input.touch.pointCount > MAX_TOUCH_POINT_NUM) g_input.touch.pointCount = MAX_TOUCH_POINT_NUM;
    if (g_input.touch.pointCount < 0) g_input.touch.pointCount = 0;
    return 0;
}

int GetTouchPointCount() {
    int result;
    if (!PrepareGetter(&result)) return result;
    return g_input.touch.pointCount;
}

int GetTouchPoint(int index, int *x, int *y, int *id, int *device, void *reserved16) {
    int result;
    if (!PrepareGetter(&result)) return result;
    return ReadTouchPoint(g_input.touch, index, x, y, id, device, reserved16);
}

// ---- Window handlers -------------------------------------------------------------------------

namespace {

void StoreWheelDelta(int horizontal, int delta) {
    AccumulateWheelDelta(horizontal ? &g_input.wheelHorizontal : &g_input.wheelVertical, delta);
}

// The points of WM_TOUCH without TOUCHEVENTF_UP, in the layer's screen coordinates.
void StoreTouchMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    if (!g_WinApi.GetTouchInputInfo) return;
    const UINT count = LOWORD(wParam);
    TOUCHINPUT stackInputs[16];
    // Up to 16 contacts fit on the stack; a larger count takes a heap block, which is freed at the
    // end of the function.
    TOUCHINPUT *inputs = stackInputs;
    if (count > 16) {
        inputs = static_cast<TOUCHINPUT *>(LIB_ALLOC(count * sizeof(TOUCHINPUT)));
        if (!inputs) return;
    }
    HTOUCHINPUT touch = reinterpret_cast<HTOUCHINPUT>(lParam);
    if (count > 0 && g_WinApi.GetTouchInputInfo(touch, count, inputs, sizeof(TOUCHINPUT))) {
        TOUCH_INPUT_RECORD record;
        std::memset(&record, 0, sizeof record);
        // Windows gives the time in milliseconds, and the record holds it in microseconds.
        record.time = static_cast<int64_t>(inputs[0].dwTime) * 1000;
        for (UINT i = 0; i < count && record.pointCount < MAX_TOUCH_POINT_NUM; ++i) {
            // Lifted fingers are left out. When the last one goes up, the record has no points,
            // and storing it brings the touch count back to 0.
            if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
            TOUCH_INPUT_POINT &p = record.points[record.pointCount++];
            p.device = 0;
            p.id = static_cast<int>(inputs[i].dwID);
            // TOUCHINPUT positions are in hundredths of a pixel: 12,345 becomes 123 before the
            // conversion.
            ConvertDesktopToScreenPos(inputs[i].x / 100, inputs[i].y / 100, &p.x, &p.y);
        }
        StoreTouchInput(&record);
    }
    // The handle is closed even when reading the contacts failed, because a program that handles
    // WM_TOUCH itself has to close it.
    if (g_WinApi.CloseTouchInputHandle) g_WinApi.CloseTouchInputHandle(touch);
    if (inputs != stackInputs) LIB_FREE(inputs);
    (void)window;
}

void StoreHookedKey(int which, int down) {
    if (which >= 0 && which < 2) g_input.hookedKeys[which] = down ? 1 : 0;
}

int CheckPadsAfterDeviceChange() { return ResetPads(); }

// The window lost the activation: exclusively held pads become shared.
int ReleaseExclusiveInput() {
    if (!UsingDirectInput()) return 0;
    for (int i = 0; i < g_input.padCount; ++i) {
        PAD_RECORD &pad = g_input.pads[i];
        if (!pad.device || !pad.exclusive) continue;
        // Unacquire, change of level, Acquire: DirectInput accepts a new cooperative level only in
        // this order. ReacquireInputDevices asks for exclusive access again when the window is
        // activated.
        pad.device->Unacquire();
        pad.device->SetCooperativeLevel(g_MainWindow.window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
        pad.exclusive = 0;
        pad.device->Acquire();
    }
    return 0;
}

} // namespace

// Connects the window's messages to this input code. Without these handlers the wheel and touch
// state stay empty, pads plugged in later are not noticed unless ResetPads is called, and the pads
// do not switch between exclusive and shared access with the window's activation.
void InstallInputWindowHandlers() {
    WINDOW_INPUT_HANDLERS &h = g_WindowInputHandlers;
    h.mouseButton = StoreMouseButtonEvent;
    h.wheel = StoreWheelDelta;
    h.touch = StoreTouchMessage;
    h.hookedKey = StoreHookedKey;
    h.devicesChanged = CheckPadsAfterDeviceChange;
    h.activated = ReacquireInputDevices;
    h.deactivated = ReleaseExclusiveInput;
}
