// Typed text: the character ring, the window messages' filters, and editing in key-input fields.
#include "MdInputString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MdChar.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_InputStringTest {

namespace {

// What the callbacks of kFakeEnvironment read and record. The bools and the clipboard are inputs
// that a test sets; pumps, cancels and imeSwitches are what it checks afterwards. SetUp assigns a
// fresh value, so nothing carries over from one test to the next.
struct FakeSurroundings {
    bool shift = false, ctrl = false;
    std::u16string clipboard;
    // Kept apart from the text so that a test can refuse a read while clipboard still holds
    // characters; a paste that ignored the refusal would then show in the field.
    bool clipboardHasText = false;
    int pumps = 0;
    int cancels = 0;
    std::vector<int> imeSwitches;
    uint32_t now = 1000;
};
FakeSurroundings g_fake;

const TEXT_INPUT_ENVIRONMENT kFakeEnvironment = {
    [] { return g_fake.shift ? 1 : 0; },
    [] { return g_fake.ctrl ? 1 : 0; },
    [](char16_t *buffer, size_t bytes) -> int {
        if (!g_fake.clipboardHasText) return -1;
        const size_t size = (g_fake.clipboard.size() + 1) * 2;
        // A null buffer asks for the size. The answer is one more than the bytes copied later:
        // "world" takes (5 + 1) * 2 = 12 bytes with its terminator, and 13 is returned.
        if (!buffer) return static_cast<int>(size + 1);
        EXPECT_GE(bytes, size);
        std::memcpy(buffer, g_fake.clipboard.c_str(), size);
        return 0;
    },
    [](const char16_t *text) -> int {
        g_fake.clipboard = text;
        g_fake.clipboardHasText = true;
        return 0;
    },
    [] {
        ++g_fake.pumps;
        return 0;
    },
    [] { ++g_fake.cancels; },
    [](int enable) { g_fake.imeSwitches.push_back(enable); },
    [] { return g_fake.now; },
};

class TextInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Text compares bytes, so the encoding has to be known. One test below switches to
        // Shift-JIS, which is why TearDown sets UTF-8 again.
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        g_fake = FakeSurroundings();
        SetTextInputEnvironment(&kFakeEnvironment);
        g_TextInput.imeUse = 0;
        g_TextInput.imeEnabled = 0;
        ResetTextInputCore();
    }
    void TearDown() override {
        // The reset runs while the fake environment is still installed, so anything it asks of its
        // surroundings ends up in g_fake.
        ResetTextInputCore();
        SetTextInputEnvironment(nullptr);
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    }

    // Puts the characters into the ring and lets the active field take them.
    static void Type(const std::u16string &keys) {
        // The whole string enters the ring before the field sees any of it. A modifier in g_fake
        // therefore holds for all of one call; to press Shift halfway, a test calls Type twice.
        for (char16_t c : keys) PushInputChar(c);
        ProcessKeyInputChars();
    }

    static std::string Text(int handle) {
        std::vector<char> buffer(4096);
        if (GetKeyInputFieldText(buffer.data(), handle) != 0) return "<invalid>";
        return buffer.data();
    }

    static int NewField(int maxLength, int cancel = 1, int single = 0, int numbers = 0, int dbcs = 0, int multi = 0) {
        const int h = CreateKeyInputField(maxLength, cancel, single, numbers, dbcs, multi);
        // The ASSERT macros need a function that returns void, so a failure here is only recorded
        // and the test runs on.
        EXPECT_NE(h, -1);
        EXPECT_EQ(ActivateKeyInputField(h), 0);
        return h;
    }
};

const char16_t kLeft = INPUT_CTRL_LEFT, kRight = INPUT_CTRL_RIGHT, kBack = INPUT_CTRL_BACKSPACE;
const char16_t kDel = INPUT_CTRL_DELETE, kHome = INPUT_CTRL_HOME, kEnd = INPUT_CTRL_END, kEnter = INPUT_CTRL_ENTER;

std::u16string Keys(std::initializer_list<char16_t> keys) { return std::u16string(keys); }

} // namespace

TEST_F(TextInput, RingHoldsOneThousandTwentyFourCharacters) {
    // The letters repeat every 26, so the last of the 1024 is 'j' (1023 % 26 = 9). Reading them
    // back in step shows that the order is kept and that the refused 'x' overwrote nothing.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar(static_cast<char16_t>('a' + i % 26)), 0) << i;
    EXPECT_EQ(PushInputChar(u'x'), -1);
    EXPECT_EQ(GetInputCharCount(), 1024);
    char16_t c[2];
    EXPECT_EQ(PopInputChar(c, 0), 1); // a peek leaves it
    EXPECT_EQ(GetInputCharCount(), 1024);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(PopInputChar(c, 1), 1);
        ASSERT_EQ(c[0], static_cast<char16_t>('a' + i % 26));
    }
    EXPECT_EQ(PopInputChar(c, 1), 0);
    // Across the wrap: a surrogate pair is taken whole, and not before its low half arrives.
    EXPECT_EQ(PushInputChar(0xD83D), 0);
    // A lone high half gives 0 like an empty ring but stays stored: the next pop returns it
    // together with its low half, and the result 2 counts UTF-16 units.
    EXPECT_EQ(PopInputChar(c, 1), 0);
    EXPECT_EQ(PushInputChar(0xDE00), 0);
    EXPECT_EQ(PopInputChar(c, 1), 2);
    EXPECT_EQ(c[0], 0xD83D);
    EXPECT_EQ(c[1], 0xDE00);
    EXPECT_EQ(GetInputCharCount(), 0);
}

TEST_F(TextInput, FlushDrainsPumpingOnceACharacter) {
    Type(u"abc");
    EXPECT_EQ(GetInputCharCount(), 3); // no active field: they wait
    FlushInputChars();
    EXPECT_EQ(GetInputCharCount(), 0);
    EXPECT_EQ(g_fake.pumps, 3);
    EXPECT_EQ(g_fake.cancels, 0);
    // The ring is already empty here, so the cancel comes from the IME flags and not from waiting
    // characters.
    g_TextInput.imeEnabled = g_TextInput.imeOpen = 1;
    FlushInputChars();
    EXPECT_EQ(g_fake.cancels, 1);
}

TEST_F(TextInput, WindowMessagesStoreCharactersAndControlKeys) {
    EXPECT_EQ(StoreCharMessage('a', 0), 1);
    EXPECT_EQ(StoreCharMessage(10, 0), 1); // line feed becomes enter
    for (unsigned c : {0u, 2u, 4u, 7u, 11u, 12u, 14u, 15u, 17u, 21u, 23u, 25u, 26u, 28u, 31u})
        EXPECT_EQ(StoreCharMessage(c, 0), 0) << c;
    for (unsigned c : {3u, 8u, 9u, 13u, 22u, 24u, 27u}) EXPECT_EQ(StoreCharMessage(c, 0), 1) << c;
    EXPECT_EQ(StoreKeyDownChar(0x25, 0), 1); // VK_LEFT
    EXPECT_EQ(StoreKeyDownChar(0x41, 0), 0); // 'A' has no control character
    const char16_t expected[] = {u'a', 13, 3, 8, 9, 13, 22, 24, 27, INPUT_CTRL_LEFT};
    char16_t c[2];
    for (char16_t e : expected) {
        ASSERT_EQ(PopInputChar(c, 1), 1);
        EXPECT_EQ(c[0], e);
    }
    EXPECT_EQ(KeyDownControlChar(0x2E), INPUT_CTRL_DELETE);
    EXPECT_EQ(KeyDownControlChar(0x27), INPUT_CTRL_RIGHT);
    EXPECT_EQ(KeyDownControlChar(0x26), INPUT_CTRL_UP);
    EXPECT_EQ(KeyDownControlChar(0x28), INPUT_CTRL_DOWN);
    EXPECT_EQ(KeyDownControlChar(0x24), INPUT_CTRL_HOME);
    EXPECT_EQ(KeyDownControlChar(0x23), INPUT_CTRL_END);
    EXPECT_EQ(KeyDownControlChar(0x21), INPUT_CTRL_PRIOR);
    EXPECT_EQ(KeyDownControlChar(0x22), INPUT_CTRL_NEXT);
}

TEST_F(TextInput, NewerSystemsFilterRepeatsCompositionAndImeCharacters) {
    // Without the filters repeats pass.
    EXPECT_EQ(StoreKeyDownChar(0x25, 100), 1);
    EXPECT_EQ(StoreKeyDownChar(0x25, 101), 1);
    g_TextInput.newSystemFilters = 1;
    EXPECT_EQ(StoreKeyDownChar(0x25, 141), 0);  // 40 ms after the last stored one: inclusive
    EXPECT_EQ(StoreKeyDownChar(0x25, 142), 1);
    EXPECT_EQ(StoreKeyDownChar(0x27, 143), 1);  // another key
    EXPECT_EQ(StoreKeyDownChar(0x27, 183), 0);
    EXPECT_EQ(StoreCharMessage(INPUT_CTRL_LEFT, 200), 0); // WM_CHAR ignores it anyway
    EXPECT_EQ(StoreCharMessage('q', 300), 1);
    // A refused repeat does not restart the interval: the one at 340 is measured from 300, not
    // from 339. The boundary also differs from the key messages, where exactly 40 ms is still
    // refused.
    EXPECT_EQ(StoreCharMessage('q', 339), 0);   // less than 40 ms
    EXPECT_EQ(StoreCharMessage('q', 340), 1);   // 40 ms: passes
    EXPECT_EQ(StoreCharMessage('r', 341), 1);   // another character
    g_TextInput.composing = 1;
    // The times lie far beyond the repeat interval, so only the composition can be the reason for
    // refusing these two.
    EXPECT_EQ(StoreCharMessage('s', 1000), 0);
    EXPECT_EQ(StoreKeyDownChar(0x27, 1000), 0);
    g_TextInput.composing = 0;
    g_TextInput.imeOpen = 1;
    EXPECT_EQ(StoreCharMessage('t', 2000), 0);  // arrives as an IME result instead
    EXPECT_EQ(StoreCharMessage(8, 2000), 1);    // control characters still pass
}

TEST_F(TextInput, EditingKeys) {
    // With shift held, the arrow keys mark a selection. In the row 'a', 'b', 'c', left, left, 'X'
    // they select "bc" and the X replaces it, which gives "aX" with the cursor at 2.
    const struct {
        const char *name;
        std::u16string keys;
        bool shift, ctrl;
        const char *text;
        // Counted in characters, not in bytes or UTF-16 units. In the surrogate row the two lefts
        // move from 3 to 1, so the backspace removes the 'a' and leaves the pair and 'b' with the
        // cursor at 0.
        int cursor;
    } cases[] = {
        {"typing", u"hello", false, false, "hello", 5},
        {"backspace", Keys({'a', 'b', 'c', kBack}), false, false, "ab", 2},
        {"backspace at start", Keys({'a', kLeft, kBack}), false, false, "a", 0},
        {"left then insert", Keys({'a', 'c', kLeft, 'b'}), false, false, "abc", 2},
        {"delete at cursor", Keys({'a', 'b', 'c', kHome, kDel}), false, false, "bc", 0},
        {"delete at end", Keys({'a', kDel}), false, false, "a", 1},
        {"home and end", Keys({'b', kHome, 'a', kEnd, 'c'}), false, false, "abc", 3},
        {"right past the end", Keys({'a', kRight, kRight, 'b'}), false, false, "ab", 2},
        {"tab ignored", Keys({'a', 9, 'b'}), false, false, "ab", 2},
        {"page keys ignored", Keys({'a', INPUT_CTRL_PRIOR, INPUT_CTRL_NEXT, 'b'}), false, false, "ab", 2},
        {"shift selects, typing replaces", Keys({'a', 'b', 'c', kLeft, kLeft, 'X'}), true, false, "aX", 2},
        {"shift backspace deletes the selection", Keys({'a', 'b', 'c', kHome, kBack}), true, false, "", 0},
        {"ctrl home with shift", Keys({'a', 'b', kHome, 'z'}), true, true, "z", 1},
        {"escape without cancel", Keys({'a', 27, 'b'}), false, false, "ab", 2},
        {"surrogate pair is one character", Keys({'a', 0xD83D, 0xDE00, 'b', kLeft, kLeft, kBack}), false, false,
         "\xF0\x9F\x98\x80" "b", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.shift = g_fake.ctrl = false;
        // Cancelling is off, so the escape row keeps editing and state 0 can be expected of each
        // row.
        const int h = NewField(64, 0);
        // Modifiers apply to the keys after the first character.
        Type(c.keys.substr(0, 1));
        g_fake.shift = c.shift;
        g_fake.ctrl = c.ctrl;
        Type(c.keys.substr(1));
        EXPECT_EQ(Text(h), c.text);
        EXPECT_EQ(GetKeyInputFieldCursor(h), c.cursor);
        EXPECT_EQ(GetKeyInputFieldState(h), 0);
        DestroyKeyInputHandle(h);
    }
}

TEST_F(TextInput, EnterEscapeAndStates) {
    const int single = NewField(16, 1);
    Type(u"ab\ra"); // enter ends it; the rest waits for the next field
    // The states are 0 while editing, 1 when ended by Enter, 2 when cancelled by escape, and -1
    // for a handle that names no field.
    EXPECT_EQ(GetKeyInputFieldState(single), 1);
    EXPECT_EQ(GetActiveKeyInputField(), -1);
    EXPECT_EQ(Text(single), "ab");

    const int cancel = NewField(16, 1);
    Type(Keys({'x', 27}));
    EXPECT_EQ(GetKeyInputFieldState(cancel), 2);
    EXPECT_EQ(GetActiveKeyInputField(), -1);

    const int noCancel = NewField(16, 0);
    Type(Keys({'x', 27}));
    EXPECT_EQ(GetKeyInputFieldState(noCancel), 0);
    EXPECT_EQ(GetActiveKeyInputField(), noCancel);

    // Activating again resumes editing.
    EXPECT_EQ(ActivateKeyInputField(single), 0);
    EXPECT_EQ(GetKeyInputFieldState(single), 0);
    Type(u"c");
    EXPECT_EQ(Text(single), "abc");
    // A negative handle is accepted and leaves no field active, unlike a stale one, which gives
    // -1.
    EXPECT_EQ(ActivateKeyInputField(-5), 0);
    EXPECT_EQ(GetActiveKeyInputField(), -1);
}

TEST_F(TextInput, MultiLineFields) {
    const int h = NewField(64, 1, 0, 0, 0, 1);
    // After the line break and 'd' the cursor is at column 1. Up keeps that column, so 'X' goes in
    // between 'a' and 'b'.
    Type(Keys({'a', 'b', 'c', kEnter, 'd', INPUT_CTRL_UP, 'X'}));
    EXPECT_EQ(Text(h), "aXbc\nd");
    Type(Keys({INPUT_CTRL_DOWN, 'Y'}));
    EXPECT_EQ(Text(h), "aXbc\ndY"); // the column is past the shorter line: its end
    Type(Keys({kHome, 'Z', kEnd, 'W'}));
    EXPECT_EQ(Text(h), "aXbc\nZdYW");
    Type(Keys({INPUT_CTRL_DOWN})); // no next line: nothing
    // The end of the text: 4 characters in "aXbc", 1 line break and 4 in "ZdYW".
    EXPECT_EQ(GetKeyInputFieldCursor(h), 9);
    // With Ctrl, Home goes to the start of the whole text; without it, above, it went to the start
    // of the line.
    g_fake.ctrl = true;
    Type(Keys({kHome, 'S'}));
    EXPECT_EQ(Text(h), "SaXbc\nZdYW");
    EXPECT_EQ(GetKeyInputFieldState(h), 0);
}

TEST_F(TextInput, RestrictedFields) {
    const int numbers = NewField(16, 1, 0, 1);
    Type(u"1-2.3.4a");
    EXPECT_EQ(Text(numbers), "12.34"); // "-" only at the start, one ".", no letters
    Type(Keys({kHome, '-'}));
    EXPECT_EQ(Text(numbers), "-12.34");
    DestroyKeyInputHandle(numbers);

    const int numbersMulti = NewField(16, 1, 0, 1, 0, 1);
    Type(Keys({'1', kEnter, '2'}));
    EXPECT_EQ(Text(numbersMulti), "12"); // a line feed is refused too
    DestroyKeyInputHandle(numbersMulti);

    const int single = NewField(16, 1, 1);
    Type(u"a\u3042b");
    EXPECT_EQ(Text(single), "ab");
    DestroyKeyInputHandle(single);

    const int dbcs = NewField(16, 1, 0, 0, 1);
    // The reverse of the field above: the single-byte letters are refused and only the kana stays.
    Type(u"a\u3042b");
    EXPECT_EQ(Text(dbcs), "\xE3\x81\x82");
}

TEST_F(TextInput, MaximumLengthReplacesTheLastCharacter) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_SHIFTJIS);
    const int h = NewField(4);
    Type(u"ab\u3042");
    EXPECT_EQ(Text(h), "ab\x82\xA0"); // "ab" plus one double-byte character: 4 bytes
    Type(u"\u3044");
    EXPECT_EQ(Text(h), "ab\x82\xA2"); // the second replaces the first
    EXPECT_EQ(GetKeyInputFieldCursor(h), 3);
    Type(u"c");
    EXPECT_EQ(Text(h), "abc");
    DestroyKeyInputHandle(h);

    // A character larger than the whole field is refused instead of looping.
    const int tiny = NewField(1);
    // Both kana need 2 bytes in Shift-JIS and the field holds 1. Removing 'x' for the second would
    // gain nothing, so 'x' stays.
    Type(u"\u3042x\u3044");
    EXPECT_EQ(Text(tiny), "x");
    DestroyKeyInputHandle(tiny);

    // A character the char format cannot hold is refused.
    const int other = NewField(8);
    Type(u"a\U0001F600b");
    EXPECT_EQ(Text(other), "ab");
}

TEST_F(TextInput, ClipboardCommands) {
    const int h = NewField(64, 1);
    Type(u"hello world");
    g_fake.shift = true;
    Type(Keys({kLeft, kLeft, kLeft, kLeft, kLeft}));
    g_fake.shift = false;
    Type(Keys({3})); // copy
    EXPECT_EQ(g_fake.clipboard, u"world");
    int a, b;
    // First index included, last excluded: 6 to 11 is "world". Copying leaves the selection in
    // place, and the cut that follows relies on it.
    GetKeyInputFieldSelection(h, &a, &b);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 11);
    Type(Keys({24})); // cut
    EXPECT_EQ(Text(h), "hello ");
    Type(Keys({kHome, 22})); // paste at the start
    EXPECT_EQ(Text(h), "worldhello ");

    // Shift+Delete with a selection cuts; Delete alone deletes it.
    g_fake.shift = true;
    // The paste left the cursor behind "world" at 5, so two lefts with Shift select "ld".
    Type(Keys({kLeft, kLeft}));
    Type(Keys({kDel}));
    EXPECT_EQ(Text(h), "worhello ");
    EXPECT_EQ(g_fake.clipboard, u"ld");

    // Line breaks of pasted text: dropped in a single-line field; control characters never run.
    g_fake.shift = false;
    // \x16 and \x18 are the paste and cut characters, 22 and 24. Run as commands they would paste
    // again or cut; as pasted text they are dropped.
    g_fake.clipboard = u"1\r\n2\n3\x16\x18";
    Type(Keys({kEnd, 22}));
    EXPECT_EQ(Text(h), "worhello 123");
    EXPECT_EQ(GetKeyInputFieldState(h), 0);
    DestroyKeyInputHandle(h);

    const int multi = NewField(64, 1, 0, 0, 0, 1);
    // CR LF counts as one line break, so the same clipboard gives three lines without an empty one
    // between them.
    Type(Keys({22}));
    EXPECT_EQ(Text(multi), "1\n2\n3");
    // No text on the clipboard: nothing.
    g_fake.clipboardHasText = false;
    Type(Keys({22}));
    EXPECT_EQ(Text(multi), "1\n2\n3");
}

TEST_F(TextInput, HandlesAreCheckedAndLimited) {
    EXPECT_EQ(CreateKeyInputField(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(GetKeyInputFieldState(-1), -1);
    EXPECT_EQ(GetKeyInputFieldState(0x12345), -1); // wrong type
    std::vector<int> handles;
    for (int i = 0; i < MAX_KEY_INPUT_FIELD_NUM; ++i) {
        const int h = CreateKeyInputField(4, 0, 0, 0, 0, 0);
        ASSERT_NE(h, -1) << i;
        // A handle holds the slot in its low 18 bits, the check value in the next 8 and the type
        // in the 5 above them, which is 9 for key-input fields.
        EXPECT_EQ((h >> 26) & 31, 9);
        handles.push_back(h);
    }
    EXPECT_EQ(CreateKeyInputField(4, 0, 0, 0, 0, 0), -1); // table full
    EXPECT_EQ(DestroyKeyInputHandle(handles[10]), 0);
    EXPECT_EQ(DestroyKeyInputHandle(handles[10]), -1); // stale
    EXPECT_EQ(SetKeyInputFieldText("x", handles[10]), -1);
    EXPECT_EQ(ActivateKeyInputField(handles[10]), -1);
    // The table is otherwise full, so the slot just freed is the only one left. The new check
    // value is what keeps the old handle from naming the new field.
    const int again = CreateKeyInputField(4, 0, 0, 0, 0, 0);
    EXPECT_EQ(again & 0x3FFFF, handles[10] & 0x3FFFF); // the same slot, another check value
    EXPECT_NE(again, handles[10]);
    EXPECT_EQ(GetKeyInputFieldState(handles[10]), -1);
    DeleteAllKeyInputFields();
    // The check value runs 0..254 and wraps to 0.
    int previous = -1, wraps = 0;
    // There are 255 check values, so 600 creations wrap at least twice wherever the count starts.
    for (int i = 0; i < 600; ++i) {
        const int h = CreateKeyInputField(4, 0, 0, 0, 0, 0);
        const int check = (h >> 18) & 0xFF;
        EXPECT_LE(check, 254);
        if (previous >= 0 && check != previous + 1) {
            EXPECT_EQ(previous, 254);
            EXPECT_EQ(check, 0);
            ++wraps;
        }
        previous = check;
        DestroyKeyInputHandle(h);
    }
    EXPECT_GE(wraps, 2);
}

TEST_F(TextInput, SetAndGetTextKeepWholeCharactersWithinTheMaximum) {
    const int h = NewField(5);
    // "ab" and one kana make exactly 5 bytes. The second would need 8, so it is dropped whole
    // instead of being cut in the middle.
    EXPECT_EQ(SetKeyInputFieldText("ab\xE3\x81\x82\xE3\x81\x84", h), 0); // "ab" + 3 + 3 bytes
    EXPECT_EQ(Text(h), "ab\xE3\x81\x82");
    EXPECT_EQ(GetKeyInputFieldCursor(h), 3);
    EXPECT_EQ(SetKeyInputFieldText("", h), 0);
    EXPECT_EQ(Text(h), "");
    EXPECT_EQ(SetKeyInputFieldText(nullptr, h), -1);
    EXPECT_EQ(GetKeyInputFieldText(nullptr, h), -1);
}

TEST_F(TextInput, ImeFollowsTheFields) {
    const int single = CreateKeyInputField(8, 0, 1, 0, 0, 0);
    EXPECT_TRUE(g_fake.imeSwitches.empty()); // single-byte only: no IME wanted
    const int wide = CreateKeyInputField(8, 0, 0, 0, 0, 0);
    ASSERT_EQ(g_fake.imeSwitches.size(), 1u);
    EXPECT_EQ(g_fake.imeSwitches.back(), 1);
    // The active field decides: the IME goes off although the wide field still exists.
    ActivateKeyInputField(single);
    EXPECT_EQ(g_fake.imeSwitches.back(), 0);
    ActivateKeyInputField(wide);
    EXPECT_EQ(g_fake.imeSwitches.back(), 1);
    DestroyKeyInputHandle(wide);
    DestroyKeyInputHandle(single);
    EXPECT_EQ(g_fake.imeSwitches.back(), 0);
    SetImeInputEnabled(1);
    EXPECT_EQ(g_fake.imeSwitches.back(), 1);
    SetImeInputEnabled(0);
}

} // namespace file_InputStringTest
