// Keyboard, game pads, mouse and touch input of the media layer.
//
// The key state is indexed by DirectInput key codes (DIK_...); a pad's state has the layout of
// DirectInput's DIJOYSTATE with axes from -1,000 to 1,000. XInput pads come first among up to 16
// pads. Windows/MdInputWin.cpp reads the devices (DirectInput 8, XInput, the multimedia joystick
// functions and GetKeyboardState as the fallback); Posix/MdInputPosix.cpp keeps a state that tests
// set. The mapping arithmetic below is shared by both.
#pragma once

#include <cstdint>

// ---- Records ---------------------------------------------------------------------------------

// The DIJOYSTATE layout (80 bytes).
struct PAD_JOYSTICK_STATE {
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];     // hundredths of a degree, 0xFFFFFFFF centred
    uint8_t rgbButtons[32];  // bit 7 set = pressed
};
static_assert(sizeof(PAD_JOYSTICK_STATE) == 80, "DIJOYSTATE layout");

// An XInput pad's state (26 bytes).
struct PAD_XINPUT_STATE {
    uint8_t buttons[16];     // 0/1, one per bit of wButtons in bit order
    uint8_t leftTrigger, rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(PAD_XINPUT_STATE) == 26, "XInput state layout");

struct TOUCH_INPUT_POINT {
    int device;              // always 0
    int id;
    int x, y;                // screen coordinates of the layer
    unsigned char reserved[16];
};

struct TOUCH_INPUT_RECORD {
    int64_t time;            // microseconds
    int reserved;
    int pointCount;
    TOUCH_INPUT_POINT points[16];
};
static_assert(sizeof(TOUCH_INPUT_RECORD) == 528, "touch record layout");

enum {
    MAX_PAD_NUM = 16,
    MAX_TOUCH_POINT_NUM = 16,
    PAD_INPUT_BIT_NUM = 32,
    PAD_KEY_ASSIGN_NUM = 4,
    PAD_NUMBER_ADD_KEYS = 0x1000, // GetPadInputWord: add the keys of the key-to-pad table
    WHEEL_NOTCH = 120,
};

// Input word bits: the four directions, then 16 << n for button n (n = 0..23).
enum {
    PAD_INPUT_DOWN = 0x01,
    PAD_INPUT_LEFT = 0x02,
    PAD_INPUT_RIGHT = 0x04,
    PAD_INPUT_UP = 0x08,
};

// XInput's wButtons bits.
enum {
    XINPUT_BIT_DPAD_UP = 0x0001,
    XINPUT_BIT_DPAD_DOWN = 0x0002,
    XINPUT_BIT_DPAD_LEFT = 0x0004,
    XINPUT_BIT_DPAD_RIGHT = 0x0008,
    XINPUT_BIT_START = 0x0010,
    XINPUT_BIT_BACK = 0x0020,
    XINPUT_BIT_LEFT_THUMB = 0x0040,
    XINPUT_BIT_RIGHT_THUMB = 0x0080,
    XINPUT_BIT_LEFT_SHOULDER = 0x0100,
    XINPUT_BIT_RIGHT_SHOULDER = 0x0200,
    XINPUT_BIT_A = 0x1000,
    XINPUT_BIT_B = 0x2000,
    XINPUT_BIT_X = 0x4000,
    XINPUT_BIT_Y = 0x8000,
};

// The DirectInput key codes the layer names itself.
enum {
    MD_DIK_ESCAPE = 0x01, MD_DIK_1 = 0x02, MD_DIK_0 = 0x0B, MD_DIK_MINUS = 0x0C, MD_DIK_EQUALS = 0x0D,
    MD_DIK_BACK = 0x0E, MD_DIK_TAB = 0x0F, MD_DIK_Q = 0x10, MD_DIK_W = 0x11, MD_DIK_E = 0x12, MD_DIK_R = 0x13,
    MD_DIK_T = 0x14, MD_DIK_Y = 0x15, MD_DIK_U = 0x16, MD_DIK_I = 0x17, MD_DIK_O = 0x18, MD_DIK_P = 0x19,
    MD_DIK_LBRACKET = 0x1A, MD_DIK_RBRACKET = 0x1B, MD_DIK_RETURN = 0x1C, MD_DIK_LCONTROL = 0x1D, MD_DIK_A = 0x1E,
    MD_DIK_S = 0x1F, MD_DIK_D = 0x20, MD_DIK_F = 0x21, MD_DIK_G = 0x22, MD_DIK_H = 0x23, MD_DIK_J = 0x24,
    MD_DIK_K = 0x25, MD_DIK_L = 0x26, MD_DIK_SEMICOLON = 0x27, MD_DIK_APOSTROPHE = 0x28, MD_DIK_GRAVE = 0x29,
    MD_DIK_LSHIFT = 0x2A, MD_DIK_BACKSLASH = 0x2B, MD_DIK_Z = 0x2C, MD_DIK_X = 0x2D, MD_DIK_C = 0x2E,
    MD_DIK_V = 0x2F, MD_DIK_B = 0x30, MD_DIK_N = 0x31, MD_DIK_M = 0x32, MD_DIK_COMMA = 0x33, MD_DIK_PERIOD = 0x34,
    MD_DIK_SLASH = 0x35, MD_DIK_RSHIFT = 0x36, MD_DIK_MULTIPLY = 0x37, MD_DIK_LMENU = 0x38, MD_DIK_SPACE = 0x39,
    MD_DIK_CAPITAL = 0x3A, MD_DIK_F1 = 0x3B, MD_DIK_F10 = 0x44, MD_DIK_NUMLOCK = 0x45, MD_DIK_SCROLL = 0x46,
    MD_DIK_NUMPAD7 = 0x47, MD_DIK_NUMPAD8 = 0x48, MD_DIK_NUMPAD9 = 0x49, MD_DIK_SUBTRACT = 0x4A,
    MD_DIK_NUMPAD4 = 0x4B, MD_DIK_NUMPAD5 = 0x4C, MD_DIK_NUMPAD6 = 0x4D, MD_DIK_ADD = 0x4E, MD_DIK_NUMPAD1 = 0x4F,
    MD_DIK_NUMPAD2 = 0x50, MD_DIK_NUMPAD3 = 0x51, MD_DIK_NUMPAD0 = 0x52, MD_DIK_DECIMAL = 0x53, MD_DIK_F11 = 0x57,
    MD_DIK_F12 = 0x58, MD_DIK_NUMPADENTER = 0x9C, MD_DIK_RCONTROL = 0x9D, MD_DIK_DIVIDE = 0xB5,
    MD_DIK_SYSRQ = 0xB7, MD_DIK_RMENU = 0xB8, MD_DIK_PAUSE = 0xC5, MD_DIK_HOME = 0xC7, MD_DIK_UP = 0xC8,
    MD_DIK_PRIOR = 0xC9, MD_DIK_LEFT = 0xCB, MD_DIK_RIGHT = 0xCD, MD_DIK_END = 0xCF, MD_DIK_DOWN = 0xD0,
    MD_DIK_NEXT = 0xD1, MD_DIK_INSERT = 0xD2, MD_DIK_DELETE = 0xD3, MD_DIK_LWIN = 0xDB, MD_DIK_RWIN = 0xDC,
    MD_DIK_APPS = 0xDD,
};

// ---- Mapping arithmetic (shared by the platform halves) -------------------------------------

// Dead zones are fractions times 65,536. The first use sets this default (0.35).
enum { DEFAULT_PAD_DEAD_ZONE = 22937 };

// An XInput thumb value (-32,768..32,767) to -1,000..1,000 outside the dead zone.
int MapXInputThumb(int value, int deadZone);
// The two triggers (0..255) to the Z axis: left positive, right negative.
int MapXInputTriggers(int leftTrigger, int rightTrigger, int deadZone);
// The D-pad bits of wButtons to POV hundredths of a degree (0xFFFFFFFF when centred or contradictory).
uint32_t MapXInputDPadToPov(unsigned buttons);
// A whole XInput gamepad report into both states: X and Y from the left thumb (Y negated), Rx and
// Ry from the right thumb (Ry negated), Z from the triggers, POV 0 from the D-pad, buttons 0..9
// A, B, X, Y, left and right shoulder, back, start, left and right thumb.
void MapXInputGamepad(unsigned buttons, int leftTrigger, int rightTrigger, int thumbLX, int thumbLY, int thumbRX,
                      int thumbRY, int deadZone, PAD_JOYSTICK_STATE *joy, PAD_XINPUT_STATE *xinput);
// A multimedia joystick axis (0..65,535) to -1,000..1,000 outside the dead zone.
int MapWinmmAxis(unsigned value, int deadZone);
// A failed or absent pad: zeroes and POVs centred.
void ClearPadJoystickState(PAD_JOYSTICK_STATE *joy);

// The direction bits of a POV angle (0 for centred or an angle between the eight directions).
unsigned PovToDirectionBits(uint32_t pov);
// The input word of a joystick state: the axis signs, POV 0 and buttons 0..23.
unsigned ComputePadInputWord(const PAD_JOYSTICK_STATE &joy);

// The key-to-pad table: for each pad and input bit, up to four DIK codes (-1 = none).
typedef int PAD_KEY_TABLE[MAX_PAD_NUM][PAD_INPUT_BIT_NUM][PAD_KEY_ASSIGN_NUM];
// All -1, then pad 1's defaults: the directions on the numeric pad and the cursor keys, buttons 0..9
// on Z, X, C, A, S, D, Q, W, Escape and Space.
void FillDefaultPadKeyTable(PAD_KEY_TABLE table);
// The bits of pad `padIndex` (0-based) whose assigned keys are down in the 256-byte key state
// (bit 7 = down).
unsigned ComputeKeyTableInputWord(const PAD_KEY_TABLE table, int padIndex, const unsigned char keyState[256]);

// A Windows virtual-key code to its DirectInput key code (0 when the table has none).
int VirtualKeyToDik(int virtualKey, int extended = 0);

// The wheel counter: a delta of the other sign replaces the counter, else it is added.
void AccumulateWheelDelta(int *counter, int delta);
// Whole notches of the counter (truncated); with reset the counter keeps only the remainder.
int TakeWheelTurns(int *counter, int reset);

// Point `index` of a touch set; -1 for an index not below the count.
int ReadTouchPoint(const TOUCH_INPUT_RECORD &record, int index, int *x, int *y, int *id, int *device,
                   void *reserved16);

// ---- Mouse button logs -----------------------------------------------------------------------

enum { MOUSE_LOG_SIZE = 64 };

// The window's button events (button 1 left, 2 right, 4 middle; state 0 down, 1 up; the position
// in screen coordinates of the layer). Every event goes to the button log, presses also to the
// click log; a full log drops its oldest entry.
int StoreMouseButtonEvent(int button, int x, int y, int state);
// The oldest entry (removed unless peeking); 0, or -1 when the log is empty.
int GetMouseButtonLog(int *button, int *x, int *y, int *state, int remove);
int GetMouseClickLog(int *button, int *x, int *y, int remove);
int GetMouseButtonLogCount();
int GetMouseClickLogCount();
int ClearMouseLogs();

// ---- Input operations ------------------------------------------------------------------------

int InitInputDevices();
int TerminateInputDevices();
int IsKeyDown(int dikCode);
int GetAllKeyStates(unsigned char buffer[256]);
unsigned GetPadInputWord(int padNumber);
int GetPadRawState(int padNumber, PAD_JOYSTICK_STATE *state);
int GetPadXInputState(int padNumber, PAD_XINPUT_STATE *state);
int IsXInputPad(int padNumber);
int GetPadCount();
int SetPadDeadZone(int padNumber, double fraction);
int GetMouseButtons();
int GetMouseWheelTurns(int reset);
int GetCursorClientPosition(int *x, int *y);
int SetCursorScreenPosition(int x, int y);
int GetTouchPointCount();
int GetTouchPoint(int index, int *x, int *y, int *id, int *device, void *reserved16);
int StoreTouchInput(const TOUCH_INPUT_RECORD *record);
int SetDirectInputWanted(int wanted);
int RefreshKeyboardState();
int ServicePads();
int ResetPads();
int ReacquireInputDevices();
// Replaces the key-to-pad assignment of one input bit of a pad (pad 1-based); -1 out of range.
int SetPadKeyAssignment(int padNumber, int inputBit, const int keys[PAD_KEY_ASSIGN_NUM]);
