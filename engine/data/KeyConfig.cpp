/*
 * Keeps the assignment of keys and pad buttons to the three configurable buttons and turns the
 * stored values back into codes and display names. The state is one array in the screen state:
 * entries 0..2 hold keyboard codes as given, entries 3..5 hold pad state masks. A pad code
 * therefore goes through PadMaskOfCode when it is set and through PadButtonIndex when it is read
 * or named, and this round trip does not give back every code.
 */
#include "data/KeyConfig.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"

namespace {

constexpr int kButtons = 3;

// Keyboard button 1 is entry 1, pad button 1 is entry 4. The index is not checked here, so callers
// test the button against kButtons first.
int &Slot(ScreenState &state, int button, bool isKeyboard) { return state.keyConfig[(isKeyboard ? 0 : 3) + button]; }
int SlotValue(const ScreenState &state, int button, bool isKeyboard) {
    return state.keyConfig[(isKeyboard ? 0 : 3) + button];
}

// The index of a pad mask 0x10 << n for n 0..14 (the pad codes 301..315), or -1.
int PadButtonIndex(int mask) {
    // The match is exact: 0x80 is 0x10 << 3 and gives 3, while 0, a mask of several bits or a bit
    // above 0x40000 gives -1.
    for (int n = 0; n <= 14; ++n)
        if (mask == (0x10 << n)) return n;
    return -1;
}

struct NamedKey {
    int key;
    const char *name;
    bool catalogue;  // the name is a catalogue text
};

// Searched from the front, so the order carries no meaning. The digits 1..9 (0x02..0x0A) are
// absent because GetKeyName computes them. A name does not identify a key: 0x2B and 0x7D both show
// a backslash.
const NamedKey kKeyNames[] = {
    {0x01, "ESC", false},      {0x0B, "0", false},          {0x0C, "-", false},         {0x0E, "BS", false},
    {0x0F, "TAB", false},      {0x10, "Q", false},          {0x11, "W", false},         {0x12, "E", false},
    {0x13, "R", false},        {0x14, "T", false},          {0x15, "Y", false},         {0x16, "U", false},
    {0x17, "I", false},        {0x18, "O", false},          {0x19, "P", false},         {0x1A, "[", false},
    {0x1B, "]", false},        {0x1C, "Enter", false},      {0x1D, "左Ctrl", true},     {0x1E, "A", false},
    {0x1F, "S", false},        {0x20, "D", false},          {0x21, "F", false},         {0x22, "G", false},
    {0x23, "H", false},        {0x24, "J", false},          {0x25, "K", false},         {0x26, "L", false},
    {0x27, ";", true},         {0x2A, "左Shift", true},     {0x2B, "\\", false},        {0x2C, "Z", false},
    {0x2D, "X", false},        {0x2E, "C", false},          {0x2F, "V", false},         {0x30, "B", false},
    {0x31, "N", false},        {0x32, "M", false},          {0x33, ",", true},          {0x34, ".", false},
    {0x35, "/", false},        {0x36, "右Shift", true},     {0x37, "Num *", false},     {0x38, "左Alt", true},
    {0x39, "SPACE", false},    {0x3A, "Caps", false},       {0x3B, "F1", false},        {0x3C, "F2", false},
    {0x3D, "F3", false},       {0x3E, "F4", false},         {0x3F, "F5", false},        {0x40, "F6", false},
    {0x41, "F7", false},       {0x42, "F8", false},         {0x43, "F9", false},        {0x44, "F10", false},
    {0x45, "NumLock", false},  {0x46, "Scroll", false},     {0x47, "Num 7", false},     {0x48, "Num 8", false},
    {0x49, "Num 9", false},    {0x4A, "Num -", false},      {0x4B, "Num 4", false},     {0x4C, "Num 5", false},
    {0x4D, "Num 6", false},    {0x4E, "Num +", false},      {0x4F, "Num 1", false},     {0x50, "Num 2", false},
    {0x51, "Num 3", false},    {0x52, "Num 0", false},      {0x53, "Num .", false},     {0x57, "F11", false},
    {0x58, "F12", false},      {0x7D, "\\", false},         {0x90, "^", false},         {0x91, "@", false},
    {0x92, ":", true},         {0x9C, "Num Enter", false},  {0x9D, "右Ctrl", true},     {0xB5, "Num /", false},
    {0xB8, "右Alt", true},     {0xC5, "Pause", false},      {0xC7, "HOME", false},      {0xC8, "↑", true},
    {0xC9, "PageUp", false},   {0xCB, "←", true},           {0xCD, "→", true},          {0xCF, "END", false},
    {0xD0, "↓", true},         {0xD1, "PageDown", false},   {0xD3, "DEL", false},
};

}  // namespace

// Codes 318 and 319 share their bits with 307 and 310, so once stored they read back as 307 and
// 310. The bits of 316, 317 and 320 lie outside PadButtonIndex's range and read back as 0.
unsigned PadMaskOfCode(int code) {
    if (code >= 301 && code <= 317) return 0x10u << (code - 301);
    switch (code) {
    case 318: return 0x400;
    case 319: return 0x2000;
    case 320: return 0x400000;
    default: return 0;
    }
}

// The code is tested before the button. A bad code is reported when test play is on and a reporter
// is set; a bad button just returns false.
bool SetKeyConfig(int code, int button, bool isKeyboard, ScreenState &state) {
    const bool inRange = isKeyboard ? code >= 100 && code <= 355 : code >= 301 && code <= 320;
    if (!inRange) {
        const DataServices &services = GetDataServices();
        if (GetGameStateSetup().testPlay && services.reportError)
            services.reportError(true,
                                 DataMessageText(isKeyboard ? "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"
                                                            : "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"),
                                 "", "");
        return false;
    }
    if (button < 0 || button >= kButtons) return false;
    // Pad values are compared as masks below, so a button holding 307 counts as a holder of 318
    // too.
    const int value = isKeyboard ? code : static_cast<int>(PadMaskOfCode(code));
    int &target = Slot(state, button, isKeyboard);
    for (int other = 0; other < kButtons; ++other) {
        if (other == button) continue;
        int &holder = Slot(state, other, isKeyboard);
        // The target must still hold its old value here, so it is overwritten after the loop. With
        // 101, 102, 103 stored, giving button 0 the code 102 leaves 102, 101, 103.
        if (holder == value) holder = target;
    }
    target = value;
    return true;
}

int GetKeyConfig(int button, bool isKeyboard, const ScreenState &state) {
    if (button < 0 || button >= kButtons) return 0;
    const int value = SlotValue(state, button, isKeyboard);
    if (isKeyboard) return value;
    const int n = PadButtonIndex(value);
    return n < 0 ? 0 : 301 + n;
}

std::string GetKeyConfigName(int button, bool isKeyboard, const ScreenState &state) {
    if (button < 0 || button >= kButtons) return std::string();
    const int value = SlotValue(state, button, isKeyboard);
    if (isKeyboard) return GetKeyName(value - 100);
    const int n = PadButtonIndex(value);
    if (n < 0) return std::string();
    return DataMessageText(("ボタン" + std::to_string(n + 1)).c_str());
}

std::string GetKeyName(int keyIndex) {
    // These indices follow the digits in order: 0x04 gives '1' + 2, that is "3". The key for 0
    // comes from the table.
    if (keyIndex >= 0x02 && keyIndex <= 0x0A) return std::string(1, static_cast<char>('1' + keyIndex - 0x02));
    for (const NamedKey &k : kKeyNames)
        if (k.key == keyIndex) return k.catalogue ? DataMessageText(k.name) : std::string(k.name);
    return "???";
}
