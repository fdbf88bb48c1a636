// Typed text: the ring of typed characters that the window procedure fills, key-input handles
// (single-line or multi-line edit fields with a cursor, a selection, clipboard commands and input
// restrictions), and the IME state that the window side (Windows/MdInputStringWin.cpp) keeps.
//
// Characters are UTF-16 units. The keys that edit arrive as control characters:
//   3 Ctrl+C, 8 backspace, 9 tab, 13 enter, 16 delete, 22 Ctrl+V, 24 Ctrl+X, 25 end, 26 home,
//   27 escape, 28 right, 29 left, 30 up, 31 down.
// A field's maximum length counts bytes of the layer's char format (MdChar.h).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- The ring of typed characters ------------------------------------------------------------

enum { INPUT_CHAR_BUFFER_SIZE = 1025 }; // holds at most 1,024 characters

enum {
    INPUT_CTRL_COPY = 3,
    INPUT_CTRL_BACKSPACE = 8,
    INPUT_CTRL_TAB = 9,
    INPUT_CTRL_LINEFEED = 10,
    INPUT_CTRL_ENTER = 13,
    INPUT_CTRL_DELETE = 0x10,
    INPUT_CTRL_NEXT = 0x15,
    INPUT_CTRL_PASTE = 22,
    INPUT_CTRL_PRIOR = 0x17,
    INPUT_CTRL_CUT = 24,
    INPUT_CTRL_END = 0x19,
    INPUT_CTRL_HOME = 0x1A,
    INPUT_CTRL_ESCAPE = 27,
    INPUT_CTRL_RIGHT = 0x1C,
    INPUT_CTRL_LEFT = 0x1D,
    INPUT_CTRL_UP = 0x1E,
    INPUT_CTRL_DOWN = 0x1F,
};

// 0, or -1 when the ring is full (the character is dropped).
int PushInputChar(char16_t c);
// Takes one character (a surrogate pair as one; a high surrogate whose low one has not arrived
// yet gives nothing): the units go to out[0..1]; without remove it stays in the ring. Returns the
// units taken: 0, 1 or 2.
int PopInputChar(char16_t out[2], int remove);
// Drains the ring (pumping once a character), empties it, and cancels an IME composition.
int FlushInputChars();
// Characters waiting in the ring.
int GetInputCharCount();

// The characters that WM_KEYDOWN puts into the ring: the control character of a virtual key, or 0.
int KeyDownControlChar(int virtualKey);
// WM_KEYDOWN and WM_CHAR of the window procedure, with the filters of newer systems (see
// TEXT_INPUT_STATE): the key's control character or the character is stored or dropped.
// `nowMs` is the millisecond clock. Returns 1 when something was stored.
int StoreKeyDownChar(int virtualKey, uint32_t nowMs);
int StoreCharMessage(unsigned character, uint32_t nowMs);

// ---- Key-input handles -----------------------------------------------------------------------

enum { MAX_KEY_INPUT_FIELD_NUM = 256 };

struct KEY_INPUT_FIELD {
    int used;
    int checkValue;
    int ended;       // enter or escape ended the entry
    int cancelled;   // escape
    int length;      // wide units
    int maxLength;   // bytes of the char format
    int selectStart; // wide units; -1 = no selection (the anchor)
    int selectEnd;   // the other end
    int scrollPos;   // first shown character
    int cursor;
    char16_t *text;  // maxLength + 1 units, followed by a conversion buffer of the same size
    size_t bufferBytes;
    int cancelAllowed;
    int singleByteOnly;
    int numbersOnly;
    int doubleByteOnly;
    int multiLine;
    int ownDrawArea;
    int drawArea[4];
    uint32_t cursorTime; // the cursor's display time, reset by every accepted character
};

int CreateKeyInputField(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                        int multiLine);
int DestroyKeyInputHandle(int handle);
int DeleteAllKeyInputFields();
int ActivateKeyInputField(int handle);
int GetActiveKeyInputField();
// 0 editing, 1 ended with enter, 2 cancelled with escape, -1 invalid.
int GetKeyInputFieldState(int handle);
// Text in the char format.
int SetKeyInputFieldText(const char *text, int handle);
// Writes the text in the char format; the buffer holds the field's maximum length + 4 bytes.
int GetKeyInputFieldText(char *buffer, int handle);
// The record of a valid handle, else null (for the drawing and the IME code).
KEY_INPUT_FIELD *GetKeyInputField(int handle);
// Selection in wide units (-1 -1 for none), cursor; 0 or -1.
int GetKeyInputFieldSelection(int handle, int *start, int *end);
int GetKeyInputFieldCursor(int handle);
int SetKeyInputFieldCursor(int handle, int cursor);
int SetKeyInputFieldSelection(int handle, int start, int end);
// Deletes the selected text of a field (the IME's reconversion); 0 or -1.
int DeleteKeyInputFieldSelection(int handle);

// The edit step of the per-frame text-input service: the active field takes the waiting characters.
int ProcessKeyInputChars();

// ---- State shared with the window side -------------------------------------------------------

struct TEXT_INPUT_STATE {
    int imeUse;             // the engine's switch (SetImeInputEnabled)
    int imeWantedByField;   // the active (or last created) field accepts double-byte input
    int imeEnabled;         // the window's IME is switched on
    int imeOpen;
    int composing;
    int newSystemFilters;   // Windows 10 and later: the key-repeat and IME filters of StoreKeyDownChar/StoreCharMessage
    int activeHandle;
    uint32_t lastStoredTime;
    char16_t lastStoredChar;
    int lastStoredValid;
};
extern TEXT_INPUT_STATE g_TextInput;

// What the text entry needs of its surroundings; the window side installs it at the start, tests
// install fakes. A null member does nothing (clipboard reads then give -1, modifiers are up).
struct TEXT_INPUT_ENVIRONMENT {
    int (*isShiftDown)();
    int (*isCtrlDown)();
    // GetClipboardTextWide: null buffer: bytes + 1 of the text, else copies it (at most
    // bufferBytes, terminated); -1 without text.
    int (*getClipboardText)(char16_t *buffer, size_t bufferBytes);
    int (*setClipboardText)(const char16_t *text);
    int (*pump)();                           // one message pump; -1 once the program is to end
    void (*cancelComposition)();             // the IME's composition is cleared and cancelled
    void (*applyImeSwitch)(int enable);      // switch the window's IME on or off
    uint32_t (*milliseconds)();
};
void SetTextInputEnvironment(const TEXT_INPUT_ENVIRONMENT *environment);
const TEXT_INPUT_ENVIRONMENT &GetTextInputEnvironment();

// Switches the window's IME when wanted (IME use, or the active field accepts double-byte input)
// differs from enabled, or when forced.
int UpdateImeSwitch(int force);
int SetImeInputEnabled(int enable);
// Clears the ring, the fields and the state except the settings that precede the start (IME use).
int ResetTextInputCore();

// ---- Drawing ---------------------------------------------------------------------------------

enum { KEY_INPUT_COLOR_NUM = 23, KEY_INPUT_COLOR_PAIR_NUM = 17 };

// The colour slots.
enum {
    KEY_INPUT_COLOR_TEXT = 0,
    KEY_INPUT_COLOR_TEXT_EDGE = 1,
    KEY_INPUT_COLOR_CURSOR = 2,
    KEY_INPUT_COLOR_SELECT_BACK = 3,
    KEY_INPUT_COLOR_SELECT_TEXT = 4,
    KEY_INPUT_COLOR_SELECT_EDGE = 5,
    KEY_INPUT_COLOR_IME_CLAUSE = 6,      // the box of a clause
    KEY_INPUT_COLOR_IME_CONVERTING = 7,  // the box of the clause being converted
    KEY_INPUT_COLOR_IME_CURSOR = 8,
    KEY_INPUT_COLOR_IME_CANDIDATE_BOX = 9,
    KEY_INPUT_COLOR_IME_CANDIDATE_FRAME = 10,
    KEY_INPUT_COLOR_IME_TEXT = 11,
    KEY_INPUT_COLOR_IME_TEXT_EDGE = 12,
    KEY_INPUT_COLOR_IME_LINE = 13,       // clause underlines
    KEY_INPUT_COLOR_IME_CANDIDATE_EDGE = 14,
    KEY_INPUT_COLOR_IME_SELECTED = 15,   // the selected candidate
    KEY_INPUT_COLOR_IME_COUNT = 16,      // the "n/m" line
};

struct KEY_INPUT_DRAW_SETTINGS {
    int fontHandle;                         // -1: the default font
    unsigned color[KEY_INPUT_COLOR_NUM];    // colour values of the screen format
    int colorParam[KEY_INPUT_COLOR_NUM];    // the second int of SetKeyInputColors
};
extern KEY_INPUT_DRAW_SETTINGS g_KeyInputDraw;

// The default font and the 23 default colours.
int ResetKeyInputDrawSettings();
int SetKeyInputFont(int fontHandle);
// 17 pairs (colour, second int) for the first 17 slots. A pair of -1 and -1 keeps the slot,
// except the four IME box and cursor slots (6 to 9), which return to their defaults.
int SetKeyInputColors(const int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2]);

// What the IME shows (the window side fills it). The arrays are the IME's own and are checked
// against their sizes before they are used (ReadImeClauses, ReadCandidateList).
struct IME_VIEW {
    const char16_t *composition;
    int compositionLength;
    int cursor;                        // characters into the composition; outside it: no cursor
    const unsigned char *attributes;   // one per character; 1 and 3 mark the clause being converted
    int attributeCount;
    const uint32_t *clauses;           // clause boundaries in characters, 0 first, the length last
    int clauseCount;                   // boundaries
    const void *candidateList;         // IMM32 CANDIDATELIST layout, or null
    size_t candidateListBytes;         // the size of the candidate list's block
};

enum { IME_ATTR_TARGET_CONVERTED = 1, IME_ATTR_TARGET_NOTCONVERTED = 3 };

// One clause of a composition: characters [start, end); `converting` for the clause being converted
// (the attribute of its first character).
struct IME_CLAUSE {
    int start, end;
    int converting;
};
// The clauses of view's composition into out (room for compositionLength entries): the boundaries
// are read while they start at 0, rise and stay inside the composition; what follows the last good
// one is one more clause. Attributes past attributeCount count as not converting. Returns the
// number of clauses (0 for an empty composition).
int ReadImeClauses(const IME_VIEW &view, IME_CLAUSE *out);

// A candidate list in the IMM32 layout (six header ints: size, style, count, selection, page start,
// page size; an offset per candidate, then the strings), checked against its block.
struct CANDIDATE_LIST_VIEW {
    const unsigned char *block;
    size_t bytes;        // the block's size or the list's own size field, the smaller
    uint32_t count;      // the candidates before the first whose offset leaves the block
    uint32_t selection;
};
// 0 with `out` filled, or -1 when the block holds no usable list: shorter than its header, no
// candidate inside it, or a selection outside the candidates that are.
int ReadCandidateList(const void *block, size_t bytes, CANDIDATE_LIST_VIEW *out);
// Copies the text of candidate `index` (to its terminator or the block's end, at most maxUnits
// units) into out; the units copied.
int CopyCandidateText(const CANDIDATE_LIST_VIEW &list, uint32_t index, char16_t *out, int maxUnits);

enum { IME_CANDIDATE_PAGE_SIZE = 5 };

void SetImeViewSource(int (*source)(IME_VIEW *view));

// Draws a field at (x, y) inside the current draw area: its text, the selection, the cursor of the
// active field and, with imeDrawing, the IME's composition and candidates. 0, or -1 for an invalid
// or ended handle.
int DrawKeyInputField(int x, int y, int handle, int imeDrawing);
