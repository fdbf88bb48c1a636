// Typed text: the character ring, key-input handles and their editing.
#include "MdInputString.h"

#include <climits>
#include <cstring>

#include "MdMemory.h"
#include "MdChar.h"
#include "MdHandle.h"

// Turns typed keys into edits of text fields. The window procedure stores characters through
// StoreKeyDownChar and StoreCharMessage in a ring; ProcessKeyInputChars takes them out and hands
// them to EditField, which changes the active field's text, cursor and selection. Fields live in a
// fixed table and are addressed by handles that carry a check value. g_TextInput holds the active
// handle, the IME flags and the last stored character. Clipboard, modifier keys, clock and message
// pump are reached through callbacks, and a callback that is not installed is skipped.
TEXT_INPUT_STATE g_TextInput = {0, 0, 0, 0, 0, 0, -1, 0, 0, 0};

namespace {

// ---- Environment -----------------------------------------------------------------------------

TEXT_INPUT_ENVIRONMENT g_environment;

bool ShiftDown() { return g_environment.isShiftDown && g_environment.isShiftDown(); }
bool CtrlDown() { return g_environment.isCtrlDown && g_environment.isCtrlDown(); }
uint32_t NowMs() { return g_environment.milliseconds ? g_environment.milliseconds() : 0; }

// ---- The ring --------------------------------------------------------------------------------

struct InputCharRing {
    char16_t chars[INPUT_CHAR_BUFFER_SIZE];
    // Equal indices mean an empty ring, so one slot stays free: 1,025 slots hold 1,024 units.
    // Pushing moves write, popping moves read.
    int read;
    int write;
};
InputCharRing g_ring;

int Next(int index) { return index + 1 == INPUT_CHAR_BUFFER_SIZE ? 0 : index + 1; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

int PushInputChar(char16_t c) {
    if (Next(g_ring.write) == g_ring.read) return -1;
    g_ring.chars[g_ring.write] = c;
    g_ring.write = Next(g_ring.write);
    return 0;
}

int PopInputChar(char16_t out[2], int remove) {
    if (g_ring.read == g_ring.write) return 0;
    int index = g_ring.read;
    const char16_t first = g_ring.chars[index];
    int units = 1;
    if (IsHighSurrogate(first)) {
        const int second = Next(index);
        // The ring is not empty here although nothing is returned, so a loop that pops until the
        // ring is empty must also stop on 0, as FlushInputChars does.
        if (second == g_ring.write) return 0; // the low half has not arrived yet
        if (out) out[1] = g_ring.chars[second];
        units = 2;
    }
    if (out) out[0] = first;
    if (remove) {
        for (int i = 0; i < units; ++i) index = Next(index);
        g_ring.read = index;
    }
    return units;
}

// Counts units, so a surrogate pair counts as two. After write has wrapped the difference is
// negative: read 1020 and write 3 give -1017 + 1025 = 8, the slots 1020 to 1024 and 0 to 2.
int GetInputCharCount() {
    const int n = g_ring.write - g_ring.read;
    return n >= 0 ? n : n + INPUT_CHAR_BUFFER_SIZE;
}

int FlushInputChars() {
    char16_t c[2];
    while (g_ring.read != g_ring.write) {
        // A lone high surrogate pops as 0 and would keep this loop running; the reset below
        // discards it.
        if (PopInputChar(c, 1) == 0) break;
        // Pumping lets the window procedure store what is still queued, so that input is drained
        // here too instead of turning up after the flush.
        if (g_environment.pump && g_environment.pump() == -1) break;
    }
    g_ring.read = g_ring.write = 0;
    if (g_TextInput.imeEnabled && g_TextInput.imeOpen && g_environment.cancelComposition)
        g_environment.cancelComposition();
    return 0;
}

int KeyDownControlChar(int virtualKey) {
    switch (virtualKey) {
    case 0x2E: return INPUT_CTRL_DELETE; // VK_DELETE
    case 0x25: return INPUT_CTRL_LEFT;   // VK_LEFT
    case 0x27: return INPUT_CTRL_RIGHT;  // VK_RIGHT
    case 0x26: return INPUT_CTRL_UP;     // VK_UP
    case 0x28: return INPUT_CTRL_DOWN;   // VK_DOWN
    case 0x24: return INPUT_CTRL_HOME;   // VK_HOME
    case 0x23: return INPUT_CTRL_END;    // VK_END
    case 0x21: return INPUT_CTRL_PRIOR;  // VK_PRIOR
    case 0x22: return INPUT_CTRL_NEXT;   // VK_NEXT
    default: return 0;
    }
}

namespace {

void RecordStored(char16_t c, uint32_t nowMs) {
    g_TextInput.lastStoredChar = c;
    g_TextInput.lastStoredTime = nowMs;
    g_TextInput.lastStoredValid = 1;
}

// Codes such as 16, 25, 26 and 28 to 31 mean delete, end, home and the arrows inside the ring.
// Those come from StoreKeyDownChar; here they are dropped, or Ctrl+Z, which arrives as 26, would
// act as the home key. 10 is missing from the kept codes because StoreCharMessage has already
// turned it into 13.
bool IsIgnoredCharMessage(unsigned c) {
    if (c >= 32) return false;
    switch (c) {
    case 3: case 8: case 9: case 13: case 22: case 24: case 27: return false;
    default: return true; // 0, 2, 4..7, 11, 12, 14, 15, 17..21, 23, 25, 26, 28..31 (and 1, 16)
    }
}

} // namespace

int StoreKeyDownChar(int virtualKey, uint32_t nowMs) {
    const int c = KeyDownControlChar(virtualKey);
    if (!c) return 0;
    if (g_TextInput.newSystemFilters) {
        if (g_TextInput.composing) return 0;
        // The unsigned difference survives a wrap of the clock: last 0xFFFFFFF0 and now 0x10 give
        // 32. A dropped repeat does not renew the time, so repeats 30 ms apart are stored at 0,
        // dropped at 30 and stored at 60.
        if (g_TextInput.lastStoredValid && g_TextInput.lastStoredChar == c &&
            nowMs - g_TextInput.lastStoredTime <= 40)
            return 0;
    }
    if (PushInputChar(static_cast<char16_t>(c)) < 0) return 0;
    // Recorded after a successful push, so a character lost to a full ring does not make its
    // repeat look like a duplicate.
    RecordStored(static_cast<char16_t>(c), nowMs);
    return 1;
}

int StoreCharMessage(unsigned character, uint32_t nowMs) {
    if (character == 10) character = 13;
    // Larger values are refused before the cast, which would otherwise cut them down to an
    // unrelated character.
    if (character > 0xFFFF || IsIgnoredCharMessage(character)) return 0;
    const char16_t c = static_cast<char16_t>(character);
    if (g_TextInput.newSystemFilters) {
        if (g_TextInput.composing) return 0;
        // With the IME open printable characters are dropped, while control characters such as
        // backspace and enter still pass.
        if (g_TextInput.imeOpen && character >= 32) return 0;
        // Shares the last stored character with StoreKeyDownChar, but a gap of exactly 40 ms
        // passes here and is dropped there.
        if (g_TextInput.lastStoredValid && g_TextInput.lastStoredChar == c && nowMs - g_TextInput.lastStoredTime < 40)
            return 0;
    }
    if (PushInputChar(c) < 0) return 0;
    RecordStored(c, nowMs);
    return 1;
}

// ---- Handles ---------------------------------------------------------------------------------

namespace {

KEY_INPUT_FIELD g_fields[MAX_KEY_INPUT_FIELD_NUM];
// Check value of the next field, running from 0 to 254 and then from 0 again. It is not reset with
// the fields, so a handle to a destroyed field does not match the slot's next user until the
// counter has come round.
int g_nextCheck = 0;
int g_fieldCount = 0;

// Fields larger than this are refused (the lengths stay far inside int).
const int kMaxFieldLength = 0x1000000;

int MakeHandle(int index, int check) {
    return (HANDLE_TYPE_KEYINPUT << HANDLE_TYPE_SHIFT) | (check << HANDLE_CHECK_SHIFT) | index;
}

// Every public function that takes a handle validates it through here. A stale handle fails
// because its slot is unused or holds another check value.
int FieldIndex(int handle) {
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_KEYINPUT) return -1;
    const int index = GetHandleIndex(handle);
    if (index >= MAX_KEY_INPUT_FIELD_NUM) return -1;
    const KEY_INPUT_FIELD &f = g_fields[index];
    if (!f.used || f.checkValue != GetHandleCheck(handle)) return -1;
    return index;
}

int CharFormat() { return GetCurrentCharCodeFormat(); }
const int kWide = CHAR_CODE_FORMAT_UTF16LE;

// Bytes of `units` wide units in the char format, without the terminator.
int CharFormatBytes(const char16_t *text, int units) {
    if (units <= 0) return 0;
    const int withTerminator = ConvertStringCharCode(text, units, kWide, nullptr, 0, CharFormat());
    const int terminator = GetCodeUnitBytes(CharFormat());
    // Takes the terminator off the converted size: a character of two bytes in a format with
    // one-byte units converts to 3, less 1 gives 2. A result of 0 tells InsertChar that the
    // character cannot be represented.
    return withTerminator > terminator ? withTerminator - (terminator > 0 ? terminator : 1) : 0;
}

// ---- Editing helpers ---------------------------------------------------------------------------

int UnitsAt(const KEY_INPUT_FIELD &f, int pos) {
    if (pos >= f.length) return 0;
    // Both halves must be present and in order; an unpaired surrogate counts as one unit, so the
    // cursor can still pass it and delete it.
    if (pos + 1 < f.length && IsHighSurrogate(f.text[pos]) && IsLowSurrogate(f.text[pos + 1])) return 2;
    return 1;
}

int UnitsBefore(const KEY_INPUT_FIELD &f, int pos) {
    if (pos <= 0) return 0;
    if (pos >= 2 && IsLowSurrogate(f.text[pos - 1]) && IsHighSurrogate(f.text[pos - 2])) return 2;
    return 1;
}

bool HasSelection(const KEY_INPUT_FIELD &f) {
    return f.selectStart >= 0 && f.selectEnd >= 0 && f.selectStart != f.selectEnd;
}

void ClearSelection(KEY_INPUT_FIELD &f) { f.selectStart = f.selectEnd = -1; }

// selectStart is the anchor and may lie after selectEnd when the selection was made leftwards, so
// the ends are sorted and then clamped to the text. Call it when HasSelection is true, as -1 marks
// no selection.
void SelectionRange(const KEY_INPUT_FIELD &f, int *a, int *b) {
    *a = f.selectStart < f.selectEnd ? f.selectStart : f.selectEnd;
    *b = f.selectStart < f.selectEnd ? f.selectEnd : f.selectStart;
    if (*a < 0) *a = 0;
    if (*b > f.length) *b = f.length;
}

void DeleteRange(KEY_INPUT_FIELD &f, int a, int b) {
    if (a < 0) a = 0;
    if (b > f.length) b = f.length;
    if (a >= b) return;
    std::memmove(f.text + a, f.text + b, (f.length - b) * sizeof(char16_t));
    f.length -= b - a;
    // The move above leaves the terminator out, so it is written again here.
    f.text[f.length] = 0;
    // With 2 to 5 deleted, a cursor at 7 moves to 4, one at 4 or 5 goes to 2, and one at 1 stays.
    if (f.cursor > b) f.cursor -= b - a;
    else if (f.cursor > a) f.cursor = a;
    if (f.scrollPos > f.length) f.scrollPos = f.length;
}

void DeleteSelection(KEY_INPUT_FIELD &f) {
    if (HasSelection(f)) {
        int a, b;
        SelectionRange(f, &a, &b);
        DeleteRange(f, a, b);
        f.cursor = a;
    }
    ClearSelection(f);
}

void CopySelection(KEY_INPUT_FIELD &f) {
    if (!HasSelection(f) || !g_environment.setClipboardText) return;
    int a, b;
    SelectionRange(f, &a, &b);
    // The text block holds two areas of maxLength + 1 units. The selection is copied to the second
    // one so that it can be terminated without cutting the field's own text.
    char16_t *copy = f.text + (f.maxLength + 1); // the conversion buffer
    std::memcpy(copy, f.text + a, (b - a) * sizeof(char16_t));
    copy[b - a] = 0;
    g_environment.setClipboardText(copy);
}

// Moves the cursor; with Shift the selection follows it from its anchor, else it goes.
void MoveCursor(KEY_INPUT_FIELD &f, int to, bool extend) {
    if (to < 0) to = 0;
    if (to > f.length) to = f.length;
    // A position between the halves of a surrogate pair steps back to the start of the pair.
    if (to > 0 && to < f.length && IsLowSurrogate(f.text[to]) && IsHighSurrogate(f.text[to - 1])) --to;
    if (extend) {
        // The anchor is taken before the cursor moves. From cursor 3, two Shift+Left give anchor 3
        // and end 1; two Shift+Right bring the end back to 3 and the selection disappears.
        if (f.selectStart < 0) f.selectStart = f.cursor;
        f.cursor = to;
        f.selectEnd = to;
        if (f.selectStart == f.selectEnd) ClearSelection(f);
    } else {
        f.cursor = to;
        ClearSelection(f);
    }
}

int LineStart(const KEY_INPUT_FIELD &f, int pos) {
    while (pos > 0 && f.text[pos - 1] != INPUT_CTRL_LINEFEED) --pos;
    return pos;
}

int LineEnd(const KEY_INPUT_FIELD &f, int pos) {
    while (pos < f.length && f.text[pos] != INPUT_CTRL_LINEFEED) ++pos;
    return pos;
}

// The column is taken from the cursor at each call and not remembered across lines. In "abcd",
// "xy", "efgh" a cursor at column 3 goes down to column 2 of "xy", and then to column 2 of "efgh".
// On the first or last line nothing changes, not even the selection.
void MoveVertically(KEY_INPUT_FIELD &f, bool up, bool extend) {
    const int start = LineStart(f, f.cursor);
    const int column = f.cursor - start;
    int target;
    if (up) {
        if (start == 0) return;
        // start - 1 is the linefeed that ends the previous line, so the search begins at that
        // line's end and its length leaves the linefeed out.
        const int previousStart = LineStart(f, start - 1);
        const int previousLength = start - 1 - previousStart;
        target = previousStart + (column < previousLength ? column : previousLength);
    } else {
        const int end = LineEnd(f, f.cursor);
        if (end >= f.length) return;
        const int nextStart = end + 1;
        const int nextLength = LineEnd(f, nextStart) - nextStart;
        target = nextStart + (column < nextLength ? column : nextLength);
    }
    MoveCursor(f, target, extend);
}

bool HasChar(const KEY_INPUT_FIELD &f, char16_t c) {
    for (int i = 0; i < f.length; ++i)
        if (f.text[i] == c) return true;
    return false;
}

// Inserts one character (one or two units) at the cursor under the field's restrictions; at the
// maximum length the last characters of the text make room. Returns true when it was inserted.
bool InsertChar(KEY_INPUT_FIELD &f, const char16_t *c, int units) {
    // The selection goes first, because the checks and the room needed depend on the text and
    // cursor without it: a minus typed over a fully selected "-5" lands at position 0 and is
    // accepted. A character refused below has still removed the selected text.
    DeleteSelection(f);
    const char16_t first = c[0];
    if (f.numbersOnly) {
        const bool digit = first >= '0' && first <= '9';
        const bool minus = first == '-' && f.cursor == 0;
        const bool point = first == '.' && !HasChar(f, '.');
        // The linefeed of a multi-line field also comes through here, so a numbers-only field
        // refuses it.
        if (!digit && !minus && !point) return false;
    }
    const int charBytes = CharFormatBytes(c, units);
    if (charBytes == 0) return false; // not representable in the char format
    if (f.singleByteOnly && charBytes > 1) return false;
    if (f.doubleByteOnly && charBytes == 1) return false;
    // Ensures that the loop below can end: once the text is empty the character fits.
    if (charBytes > f.maxLength || units > f.maxLength) return false; // could never fit

    int textBytes = CharFormatBytes(f.text, f.length);
    // Characters are cut from the end until bytes and units both fit. With maximum 4 and "abcd",
    // typing x at cursor 1 drops d and gives "axbc"; at cursor 4 the cursor steps back with the
    // cut and the result is "abcx".
    while (textBytes + charBytes > f.maxLength || f.cursor + units > f.maxLength || f.length + units > f.maxLength) {
        const int last = UnitsBefore(f, f.length);
        textBytes -= CharFormatBytes(f.text + f.length - last, last);
        if (f.cursor == f.length) f.cursor -= last;
        f.length -= last;
        f.text[f.length] = 0;
    }
    std::memmove(f.text + f.cursor + units, f.text + f.cursor, (f.length - f.cursor) * sizeof(char16_t));
    std::memcpy(f.text + f.cursor, c, units * sizeof(char16_t));
    f.length += units;
    f.cursor += units;
    f.text[f.length] = 0;
    return true;
}

// Ctrl+V: the clipboard text goes into the ring. Only printable characters and, for multi-line
// fields, line breaks (CR LF, CR or LF as one enter) are taken: control characters from the
// clipboard would otherwise run as edit commands.
void PasteClipboard(const KEY_INPUT_FIELD &f) {
    if (!g_environment.getClipboardText) return;
    const int size = g_environment.getClipboardText(nullptr, 0);
    if (size <= 0) return;
    // The reported size is bytes + 1: three units report 7, and 7 / 2 + 2 = 5 units leave room for
    // the terminator.
    const size_t units = static_cast<size_t>(size) / 2 + 2;
    char16_t *text = static_cast<char16_t *>(LIB_ALLOC_ZEROED(units * sizeof(char16_t)));
    if (!text) return;
    if (g_environment.getClipboardText(text, units * sizeof(char16_t)) == 0) {
        // Bounds the loop below, which runs to the first zero unit.
        text[units - 1] = 0;
        for (size_t i = 0; text[i]; ++i) {
            const char16_t c = text[i];
            if (c == 13 || c == 10) {
                if (c == 10 && i > 0 && text[i - 1] == 13) continue;
                if (f.multiLine) PushInputChar(INPUT_CTRL_ENTER);
                continue;
            }
            if (c < 32) continue;
            // Pushed directly, past the repeat filter that would drop doubled letters. The units
            // join the end of the ring and are inserted later under the field's restrictions; what
            // finds the ring full is lost.
            PushInputChar(c);
        }
    }
    LIB_FREE(text);
}

// Text and handle stay valid after the end, so the result can still be read; ActivateKeyInputField
// clears both flags to edit again.
void EndActiveField(KEY_INPUT_FIELD &f, bool cancelled) {
    f.ended = 1;
    if (cancelled) f.cancelled = 1;
    g_TextInput.activeHandle = -1;
}

void EditField(KEY_INPUT_FIELD &f, const char16_t *c, int units) {
    const bool shift = ShiftDown();
    const uint32_t now = NowMs();
    bool accepted = true;
    // A surrogate pair is mapped to 0xFFFF, which matches no control case, so it reaches the
    // default branch and is inserted.
    switch (units == 1 ? c[0] : 0xFFFF) {
    case INPUT_CTRL_COPY: CopySelection(f); break;
    case INPUT_CTRL_BACKSPACE:
        if (HasSelection(f)) {
            DeleteSelection(f);
        } else if (f.cursor > 0) {
            const int n = UnitsBefore(f, f.cursor);
            DeleteRange(f, f.cursor - n, f.cursor);
        }
        break;
    case INPUT_CTRL_TAB: accepted = false; break;
    case INPUT_CTRL_ENTER:
        if (f.multiLine) {
            // Line breaks are stored as linefeeds, the character LineStart and LineEnd search for.
            const char16_t lf = INPUT_CTRL_LINEFEED;
            accepted = InsertChar(f, &lf, 1);
        } else {
            EndActiveField(f, false);
        }
        break;
    case INPUT_CTRL_DELETE:
        if (!HasSelection(f)) {
            // At the end of the text UnitsAt gives 0, the range is empty and DeleteRange returns
            // without a change.
            DeleteRange(f, f.cursor, f.cursor + UnitsAt(f, f.cursor));
        } else if (shift) {
            CopySelection(f);
            DeleteSelection(f);
        } else {
            DeleteSelection(f);
        }
        break;
    // Queues the text; the loop in ProcessKeyInputChars then takes it within the same call.
    case INPUT_CTRL_PASTE: PasteClipboard(f); break;
    case INPUT_CTRL_CUT:
        CopySelection(f);
        DeleteSelection(f);
        break;
    case INPUT_CTRL_END: MoveCursor(f, CtrlDown() ? f.length : LineEnd(f, f.cursor), shift); break;
    case INPUT_CTRL_HOME: MoveCursor(f, CtrlDown() ? 0 : LineStart(f, f.cursor), shift); break;
    case INPUT_CTRL_ESCAPE:
        if (f.cancelAllowed) EndActiveField(f, true);
        else accepted = false;
        break;
    case INPUT_CTRL_RIGHT: MoveCursor(f, f.cursor + UnitsAt(f, f.cursor), shift); break;
    case INPUT_CTRL_LEFT: MoveCursor(f, f.cursor - UnitsBefore(f, f.cursor), shift); break;
    case INPUT_CTRL_UP:
    case INPUT_CTRL_DOWN:
        if (f.multiLine) MoveVertically(f, c[0] == INPUT_CTRL_UP, shift);
        break;
    default:
        // Page keys and the other control characters edit nothing.
        if (units == 1 && c[0] < 32) accepted = false;
        else accepted = InsertChar(f, c, units);
        break;
    }
    if (accepted) f.cursorTime = now;
}

} // namespace

int CreateKeyInputField(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                        int multiLine) {
    if (maxLength <= 0 || maxLength > kMaxFieldLength) return -1;
    int index = 0;
    while (index < MAX_KEY_INPUT_FIELD_NUM && g_fields[index].used) ++index;
    if (index == MAX_KEY_INPUT_FIELD_NUM) return -1;
    // Two areas of maxLength + 1 units of two bytes: a maximum of 10 needs 44 bytes.
    const size_t bytes = static_cast<size_t>(maxLength) * 4 + 4;
    char16_t *text = static_cast<char16_t *>(LIB_ALLOC_ZEROED(bytes));
    if (!text) return -1;

    KEY_INPUT_FIELD &f = g_fields[index];
    std::memset(&f, 0, sizeof f);
    f.used = 1;
    f.checkValue = g_nextCheck;
    g_nextCheck = g_nextCheck >= 254 ? 0 : g_nextCheck + 1;
    f.maxLength = maxLength;
    f.text = text;
    f.bufferBytes = bytes;
    f.cancelAllowed = cancelAllowed != 0;
    f.singleByteOnly = singleByteOnly != 0;
    f.numbersOnly = numbersOnly != 0;
    f.doubleByteOnly = doubleByteOnly != 0;
    f.multiLine = multiLine != 0;
    ClearSelection(f);
    ++g_fieldCount;

    // The new field sets the IME wish although it is not activated, and the flush discards what
    // was typed before it existed.
    g_TextInput.imeWantedByField = f.singleByteOnly ? 0 : 1;
    UpdateImeSwitch(0);
    FlushInputChars();
    return MakeHandle(index, f.checkValue);
}

int DestroyKeyInputHandle(int handle) {
    const int index = FieldIndex(handle);
    if (index < 0) return -1;
    KEY_INPUT_FIELD &f = g_fields[index];
    LIB_FREE(f.text);
    // Clearing the record also clears used, so destroying the same handle twice returns -1 instead
    // of freeing the text again.
    std::memset(&f, 0, sizeof f);
    --g_fieldCount;
    if (g_TextInput.activeHandle == handle) g_TextInput.activeHandle = -1;
    if (g_fieldCount == 0) {
        g_TextInput.imeWantedByField = 0;
        UpdateImeSwitch(0);
    }
    return 0;
}

int DeleteAllKeyInputFields() {
    for (int i = 0; i < MAX_KEY_INPUT_FIELD_NUM; ++i)
        if (g_fields[i].used) DestroyKeyInputHandle(MakeHandle(i, g_fields[i].checkValue));
    return 0;
}

// A negative handle deactivates the current field. Activating the field that is already active
// just renews its cursor time and keeps the waiting characters, whereas a change of field flushes
// them so that they do not land in the new one.
int ActivateKeyInputField(int handle) {
    const uint32_t now = NowMs();
    if (handle >= 0 && FieldIndex(handle) < 0) return -1;
    if (handle < 0) handle = -1;
    const int previous = FieldIndex(g_TextInput.activeHandle);
    if (previous >= 0) g_fields[previous].cursorTime = now;
    if (handle == g_TextInput.activeHandle) return 0;
    if (previous >= 0) ClearSelection(g_fields[previous]);
    if (handle < 0) {
        g_TextInput.activeHandle = -1;
        return 0;
    }
    FlushInputChars();
    KEY_INPUT_FIELD &f = g_fields[FieldIndex(handle)];
    g_TextInput.activeHandle = handle;
    f.ended = f.cancelled = 0;
    f.cursorTime = now;
    g_TextInput.imeWantedByField = f.singleByteOnly ? 0 : 1;
    UpdateImeSwitch(0);
    return 0;
}

int GetActiveKeyInputField() { return g_TextInput.activeHandle; }

int GetKeyInputFieldState(int handle) {
    const int index = FieldIndex(handle);
    if (index < 0) return -1;
    const KEY_INPUT_FIELD &f = g_fields[index];
    // Tested first because an escape sets ended as well.
    if (f.cancelled) return 2;
    return f.ended ? 1 : 0;
}

KEY_INPUT_FIELD *GetKeyInputField(int handle) {
    const int index = FieldIndex(handle);
    return index < 0 ? nullptr : &g_fields[index];
}

// Replaces the whole text and puts the cursor at its end. The length limit applies, but the digit
// and byte-width restrictions of InsertChar are not checked here.
int SetKeyInputFieldText(const char *text, int handle) {
    KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f || !text) return -1;
    // Whole characters while they fit the maximum length (bytes of the char format and units).
    const int needed = ConvertStringCharCode(text, -1, CharFormat(), nullptr, 0, kWide);
    if (needed < 2) return -1;
    char16_t *wide = static_cast<char16_t *>(LIB_ALLOC(static_cast<size_t>(needed)));
    if (!wide) return -1;
    ConvertStringCharCode(text, -1, CharFormat(), wide, static_cast<size_t>(needed), kWide);
    // needed counts bytes with the terminator: "abc" gives 8, so 8 / 2 - 1 = 3 units.
    const int wideUnits = needed / 2 - 1;
    int units = 0, bytes = 0;
    while (units < wideUnits) {
        const int n = (units + 1 < wideUnits && IsHighSurrogate(wide[units]) && IsLowSurrogate(wide[units + 1])) ? 2 : 1;
        const int b = CharFormatBytes(wide + units, n);
        if (units + n > f->maxLength || bytes + b > f->maxLength) break;
        units += n;
        bytes += b;
    }
    std::memcpy(f->text, wide, units * sizeof(char16_t));
    f->text[units] = 0;
    LIB_FREE(wide);
    f->length = units;
    f->cursor = units;
    ClearSelection(*f);
    if (f->scrollPos > f->length) f->scrollPos = f->length;
    return 0;
}

int GetKeyInputFieldText(char *buffer, int handle) {
    const KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f || !buffer) return -1;
    ConvertStringCharCode(f->text, f->length, kWide, buffer, static_cast<size_t>(f->maxLength) + 4, CharFormat());
    return 0;
}

int GetKeyInputFieldSelection(int handle, int *start, int *end) {
    const KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f) return -1;
    int a = -1, b = -1;
    if (HasSelection(*f)) SelectionRange(*f, &a, &b);
    if (start) *start = a;
    if (end) *end = b;
    return 0;
}

int GetKeyInputFieldCursor(int handle) {
    const KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    return f ? f->cursor : -1;
}

int SetKeyInputFieldCursor(int handle, int cursor) {
    KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f) return -1;
    MoveCursor(*f, cursor, false);
    return 0;
}

// start may be greater than end; it becomes the anchor, and the cursor goes to end. With five
// units of text, 2 and 9 select 2 to 5. A negative or equal pair removes the selection and leaves
// the cursor alone.
int SetKeyInputFieldSelection(int handle, int start, int end) {
    KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f) return -1;
    if (start < 0 || end < 0 || start == end) {
        ClearSelection(*f);
        return 0;
    }
    f->selectStart = start > f->length ? f->length : start;
    f->selectEnd = end > f->length ? f->length : end;
    f->cursor = f->selectEnd;
    return 0;
}

int DeleteKeyInputFieldSelection(int handle) {
    KEY_INPUT_FIELD *f = GetKeyInputField(handle);
    if (!f) return -1;
    DeleteSelection(*f);
    return 0;
}

int ProcessKeyInputChars() {
    char16_t c[2];
    for (;;) {
        // Looked up again for each character, because enter or escape can end the field and clear
        // the active handle. The characters behind it then stay in the ring until a flush or
        // another field takes them.
        KEY_INPUT_FIELD *f = GetKeyInputField(g_TextInput.activeHandle);
        if (!f || f->ended) break;
        const int units = PopInputChar(c, 1);
        if (units == 0) break;
        EditField(*f, c, units);
    }
    return 0;
}

// ---- State -----------------------------------------------------------------------------------

void SetTextInputEnvironment(const TEXT_INPUT_ENVIRONMENT *environment) {
    // The struct is copied, so the caller's may go away; null removes all callbacks.
    if (environment) g_environment = *environment;
    else g_environment = TEXT_INPUT_ENVIRONMENT();
}

const TEXT_INPUT_ENVIRONMENT &GetTextInputEnvironment() { return g_environment; }

int UpdateImeSwitch(int force) {
    const int wanted = (g_TextInput.imeUse || g_TextInput.imeWantedByField) ? 1 : 0;
    if (wanted == g_TextInput.imeEnabled && !force) return 0;
    if (g_environment.applyImeSwitch) g_environment.applyImeSwitch(wanted);
    // Recorded even when no callback was there to apply it, so a later unforced call sees no
    // difference and does nothing.
    g_TextInput.imeEnabled = wanted;
    return 0;
}

int SetImeInputEnabled(int enable) {
    g_TextInput.imeUse = enable ? 1 : 0;
    // Before the callback is installed just the wish is kept, leaving imeEnabled unchanged so that
    // a later UpdateImeSwitch still sees the difference and applies it.
    if (g_environment.applyImeSwitch) UpdateImeSwitch(0);
    return 0;
}

int ResetTextInputCore() {
    // Comes first because it frees the texts and may switch the IME, which changes the imeEnabled
    // value saved next.
    DeleteAllKeyInputFields();
    const int imeUse = g_TextInput.imeUse, imeEnabled = g_TextInput.imeEnabled;
    // Everything not restored below returns to 0, newSystemFilters included. The installed
    // callbacks are not part of this state and remain.
    g_TextInput = TEXT_INPUT_STATE();
    g_TextInput.imeUse = imeUse;
    g_TextInput.imeEnabled = imeEnabled;
    g_TextInput.activeHandle = -1;
    g_ring.read = g_ring.write = 0;
    return 0;
}

