// The message and choice windows over a recording fake of the graphs and a fake text canvas
// (glyphs advance by half their font size a typing unit), on a 640 x 480 game with 32-pixel
// tiles; and the message and choice commands that hand them their texts, up to a game's message
// with a three-way choice whose second choice is picked.
#include "scene/ChoiceWindow.h"
#include "scene/MessageCommands.h"
#include "scene/MessageWindow.h"
#include "scene/TextWindows.h"

#include "data/GameSettings.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "GameWriter.h"
#include "unit/InterpreterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using interp::Cmd;

// Stands in for the graph layer: a load hands out rising numbers as handles, and a draw is
// appended to a list with the blend state in force at that moment. The tests read these lists
// instead of pixels, so nothing here clears them; a test that wants one frame's draws clears the
// list itself.
class FakeGraphics : public WindowGraphics {
public:
    // Both draw calls end up in this one record, with the corners already worked out. srcY tells
    // them apart: a region draw keeps the source row it was given, a stretched draw stores -1.
    struct Draw {
        int x1, y1, x2, y2, graph, srcY, blend, parameter;
    };
    std::map<std::string, std::pair<int, int>> sizes;  // by file name; others fail to load
    std::map<std::string, int> piecesMade;              // pieces a load makes, when fewer than asked
    std::vector<std::string> loaded;                    // the files asked for (an empty name is none)
    std::vector<Draw> draws;
    std::vector<int> released;
    int blend = 0, parameter = 255;
    int next = 100;
    std::map<int, std::pair<int, int>> graphSizes;

    // A name without an entry in sizes answers -1 and leaves the pieces untouched, which is how a
    // test makes an image missing. A known name takes the next handle for the whole image.
    int LoadSplit(int nx, int ny, std::vector<int32_t> *pieces, const std::string &name) override {
        if (!name.empty()) loaded.push_back(name);
        auto it = sizes.find(name);
        if (it == sizes.end()) return -1;
        const int whole = next++;
        graphSizes[whole] = it->second;
        if (pieces && (nx > 1 || ny > 1)) {
            // Index 0 of the pieces holds the whole image and the parts follow from index 1. A
            // cursor asked for as 3 x 6 parts thus fills 19 entries, its first frame being 1 to 9
            // and its second 10 to 18.
            pieces->assign(1, whole);
            const int count = piecesMade.count(name) ? piecesMade[name] : nx * ny;
            for (int i = 0; i < count; ++i) pieces->push_back(next++);
        }
        return whole;
    }
    // Whole images from LoadSplit have a recorded size. A piece, a SubGraph handle or an unknown
    // number answers 0 x 0 and false. Releasing a handle does not remove its size.
    bool Size(int graph, int *w, int *h) override {
        auto it = graphSizes.find(graph);
        *w = it == graphSizes.end() ? 0 : it->second.first;
        *h = it == graphSizes.end() ? 0 : it->second.second;
        return it != graphSizes.end();
    }
    void Release(int graph) override { released.push_back(graph); }
    void BlendMode(int mode, int p) override { blend = mode, parameter = p; }
    void DrawRegion(int x, int y, int, int srcY, int w, int h, int graph) override {
        draws.push_back({x, y, x + w, y + h, graph, srcY, blend, parameter});
    }
    void DrawStretched(int x1, int y1, int x2, int y2, int graph) override {
        draws.push_back({x1, y1, x2, y2, graph, -1, blend, parameter});
    }
    int SubGraph(int, int, int, int, int) override { return next++; }
};

class FakeCanvas : public TextCanvas {
public:
    std::string drawn;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::string> reports;
    // The handle carries slot and size so that MeasureText can recover the size by dividing by
    // 1000. Size 20 in slot 0 gives 20001, and 20001 / 1000 is 20 again.
    int FontHandle(int slot, int size, int, int, int) override { return 1 + slot + 1000 * size; }
    // One byte counts as one typing unit and two or more bytes as two. At size 20 a single ASCII
    // letter is 10 pixels wide and a multi-byte character 20.
    int MeasureText(const char *, int bytes, int handle) override { return (handle / 1000) / 2 * std::min(bytes, 2); }
    bool GlyphsUncacheable(int) override { return false; }
    int DrawText(const char *utf8, int bytes, const GlyphDraw &draw) override {
        drawn.append(utf8, size_t(bytes));
        positions.push_back({draw.x, draw.y});
        return 0;
    }
    std::vector<int32_t> TextColours() override { return {0xFFFFFF}; }
    void Report(const std::string &a, const std::string &, const std::string &) override { reports.push_back(a); }
};

// Keys of one update.
WindowInput Keys(bool decide = false, bool cancel = false, int direction = 0) {
    // In the choice tests direction 2 moves the cursor to the next choice and 8 to the previous
    // one; 0 stands for no direction key.
    WindowInput in;
    in.decide = decide;
    in.cancel = cancel;
    in.direction = direction;
    return in;
}

// Gives each test a system database with the three window images, fast typing and an interpreter
// to wait on. The windows load their images while being constructed, so a test that changes the
// database, the image sizes or the tile size must do it before it creates a window.
class TextWindowsTest : public ::testing::Test {
protected:
    TextWindowsTest() : savedSystem_(GetSystemDatabase()) {
        GetSystemDatabase() = Database();
        // Types are appended in order, so eleven of them are needed for index 10 to exist. Its
        // rows 0, 1 and 2 name the wait icon, the skin and the cursor, with the file in field 0
        // and the number of animation frames in field 1.
        for (int t = 0; t <= 10; ++t)
            zvtools::AddDatabaseType(GetSystemDatabase(), "T" + std::to_string(t), {{"file", true}, {"frames"}}, 3);
        Database &db = GetSystemDatabase();
        db.SetDatabaseString(10, 0, 0, "Pause.png");
        db.SetDatabaseInt(10, 0, 1, 4);
        db.SetDatabaseString(10, 1, 0, "Skin.png");
        db.SetDatabaseString(10, 2, 0, "Cursor.png");
        db.SetDatabaseInt(10, 2, 1, 2);
        graphics.sizes = {{"Pause.png", {16, 64}}, {"Skin.png", {48, 48}}, {"Cursor.png", {24, 48}}};
        GetGameSettings().int16s[15] = 300;  // margins, no open-delay snapshot
        // Fast enough for the short test texts to be complete after a few updates. With
        // messageWait at 0 no opening delay holds the message text back either.
        GetScreenState().messageSpeed = 1000000;
        GetScreenState().messageWait = 0;
        GetScreenState().baseFontSize = 20;
    }
    ~TextWindowsTest() override { GetSystemDatabase() = savedSystem_; }

    // Starts a message (and its choice) as the commands do, for `waiter`.
    void Pending(const std::string &message, const std::string &choices = "", int count = 0, int cancel = -1,
                 int options = 0) {
        // Fills the shared scene fields directly, so the window tests need no command list. The
        // count is passed apart from the lines, which lets a test make the two disagree.
        SceneControl &c = GetSceneControl();
        c.messageText = message;
        if (!message.empty()) c.SetMessageWaiter(1, &waiter);
        c.choiceText = choices;
        c.choiceCount = count;
        c.choiceCancelIndex = cancel;
        c.choiceOptions = options;
        // Set just when both texts are given. It ties the two windows together, so that the
        // message leaves the decide key to the choice.
        c.choiceWithMessage = !message.empty() && !choices.empty();
        // The waiter is registered with slot 0, which is why the tests look for the choice's
        // result in branchSlots[0].
        if (!choices.empty()) c.SetChoiceWaiter(0, &waiter);
        waiter.waitMessage = 1;
    }
    // One frame's updates in the frame's order.
    void Frame(ChoiceWindow &choice, MessageWindow &message, const WindowInput &in = WindowInput()) {
        // The choice must be updated before the message: a decide key then ends the choice first,
        // and the message that belongs to it can close within the same frame.
        choice.Update(in);
        message.Update(in);
    }

    // Declared first, so it is set up before the other members and torn down after them. The
    // database is saved after this scope has started and put back, in the destructor's body,
    // before it ends.
    interp::InterpreterScope scope;
    FakeGraphics graphics;
    FakeCanvas canvas;
    EventInterpreter waiter;

private:
    Database savedSystem_;
};

// ---- Message window -----------------------------------------------------------------------------

TEST_F(TextWindowsTest, MessageTypesOutAtTheDefaultPlaceAndClosesOnTheKey) {
    MessageWindow window(graphics, canvas);
    GetScreenState().messageSpeed = 4;  // a slow start: the first frame shows part of the text
    Pending("Hello");
    window.Update(Keys());
    ASSERT_TRUE(window.IsOpen);
    EXPECT_EQ(GetSceneControl().windowByte, 1);
    EXPECT_EQ(window.MainText.OriginX, 16);
    EXPECT_EQ(window.TextTop, 304);
    window.Draw();
    EXPECT_LT(canvas.drawn.size(), 5u);
    EXPECT_TRUE(graphics.draws.empty());  // no wait icon while typing
    // The window has already opened with the slow speed, so the new speed goes into the screen
    // state and into the text object of the open window.
    GetScreenState().messageSpeed = 1000000;
    window.MainText.TypingSpeed = 1000000;
    for (int i = 0; i < 3; ++i) window.Update(Keys());
    // The fake appends the text of successive draws, so the partial text of the first draw has to
    // go before the whole is compared. The positions are not cleared; their front is still the
    // first glyph ever drawn.
    canvas.drawn.clear();
    window.Draw();
    EXPECT_EQ(canvas.drawn, "Hello");
    ASSERT_EQ(canvas.positions.front(), std::make_pair(16, 304));
    EXPECT_EQ(GetSceneControl().messageFullyShown, 1);
    ASSERT_EQ(graphics.draws.size(), 1u);
    // The 16 x 64 icon image holds four frames, so one frame is 16 pixels high and ends at 470 on
    // the 480-pixel screen. Being 16 wide, it starts 8 pixels left of the centre at 320.
    EXPECT_EQ(graphics.draws[0].y1, 454);                 // the wait icon's top at the default place
    EXPECT_EQ(graphics.draws[0].x1, 320 - 8);
    EXPECT_EQ(waiter.waitMessage, 1);
    // Closing has to undo the whole hand-over: the waiter is let go, the text is emptied and the
    // waiter state returns to -1. A text left behind would look like a message still pending.
    window.Update(Keys(true));
    EXPECT_FALSE(window.IsOpen);
    EXPECT_EQ(waiter.waitMessage, 0);
    EXPECT_TRUE(GetSceneControl().messageText.empty());
    EXPECT_EQ(GetSceneControl().messageWaiterState, -1);
}

TEST_F(TextWindowsTest, WaitIconCyclesEveryTwentyUpdates) {
    MessageWindow window(graphics, canvas);
    Pending("A");
    std::vector<int> rows;
    for (int i = 0; i < 25; ++i) {
        window.Update(Keys());
        // Cleared before each draw, so that the first entry, if there is one, is this update's
        // icon. Updates without an icon add no row.
        graphics.draws.clear();
        window.Draw();
        if (!graphics.draws.empty()) rows.push_back(graphics.draws[0].srcY);
    }
    // Four frames of 16 pixels, five updates each; the counter started with the window.
    ASSERT_GE(rows.size(), 21u);
    // The icon is missing from the first updates, while the text is still typing, and this is how
    // many those were. With 24 rows it is 1: row i = 0 belongs to update 2 and shows source row 0,
    // while i = 3 belongs to update 5, where 5 / 5 x 16 gives 16. At update 20 the counter wraps
    // and the first frame returns.
    const size_t first = 25 - rows.size();
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], int(((first + i + 1) % 20) / 5) * 16) << i;
}

TEST_F(TextWindowsTest, OpenDelayHoldsTheTextThenPlacesIt) {
    MessageWindow window(graphics, canvas);
    GetScreenState().messageWait = 3;
    Pending("Hi");
    // The first update opens the window and loads the delay with 3. The loop then sees 3, 2 and 1
    // with nothing drawn, and its last update brings the delay to 0. One more update is needed
    // before the text appears.
    window.Update(Keys());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(window.OpenDelay, 3 - i);
        window.Draw();
        EXPECT_TRUE(canvas.drawn.empty()) << i;
        window.Update(Keys());
    }
    EXPECT_EQ(window.OpenDelay, 0);
    window.Update(Keys());
    window.Draw();
    EXPECT_EQ(canvas.drawn, "Hi");
}

// The renderer finds the wait codes while drawing: each frame is an update and a draw.
TEST_F(TextWindowsTest, KeyWaitAndAutoClose) {
    {
        MessageWindow window(graphics, canvas);
        auto step = [&](const WindowInput &in) {
            window.Update(in);
            window.Draw();
        };
        // Code 15 makes the text pause for a key between \"ab\" and \"cd\".
        Pending("ab" + MakeCodeBlock(15, "", false) + "cd");
        step(Keys());
        step(Keys());
        // The fake keeps the text of both steps, so a plain \"ab\" means that one of the two draws
        // put out the letters and the other none, and that nothing after the pause was let
        // through.
        EXPECT_EQ(canvas.drawn, "ab");
        step(Keys());
        EXPECT_TRUE(window.MainText.KeyWaitPaused);
        EXPECT_TRUE(window.WaitIconVisible);
        step(Keys(true));  // releases the pause, does not close
        EXPECT_TRUE(window.IsOpen);
        EXPECT_FALSE(window.MainText.KeyWaitPaused);
        EXPECT_TRUE(window.WaitIconVisible);  // the icon stays while the rest types out
        step(Keys());
        EXPECT_TRUE(window.IsOpen);
        // The cancel key closes a fully shown message just as the decide key does.
        step(Keys(false, true));
        EXPECT_FALSE(window.IsOpen);
    }
    {
        MessageWindow window(graphics, canvas);
        // Code 16 stands at the end of the text. Drawing finds it, and the following update acts
        // on it, so the window is still open after two frames and closes on the third update.
        Pending("x" + MakeCodeBlock(16, "", false));
        for (int i = 0; i < 2; ++i) {
            window.Update(Keys());
            window.Draw();
        }
        EXPECT_TRUE(window.IsOpen);
        window.Update(Keys());  // no key: "\^" closes it
        EXPECT_FALSE(window.IsOpen);
        EXPECT_EQ(waiter.waitMessage, 0);
    }
}

TEST_F(TextWindowsTest, CloseMessageRequestClosesAnOpenMessage) {
    MessageWindow window(graphics, canvas);
    Pending("Hello");
    window.Update(Keys());
    // The request acts without a key press and is taken back to 0 by the window. Left set, it
    // would close the next message as well.
    GetSceneControl().closeMessageRequest = 1;
    window.Update(Keys());
    EXPECT_FALSE(window.IsOpen);
    EXPECT_EQ(GetSceneControl().closeMessageRequest, 0);
}

TEST_F(TextWindowsTest, MissingWaitIconLeavesAWorkingWindow) {
    // Removed before the window exists, because the constructor does the loading. The load then
    // answers -1, and the window must still type, stay iconless and close on the key.
    graphics.sizes.erase("Pause.png");
    MessageWindow window(graphics, canvas);
    EXPECT_FALSE(window.WaitIconLoaded);
    Pending("a");
    window.Update(Keys());
    window.Update(Keys());
    window.Draw();
    EXPECT_TRUE(graphics.draws.empty());
    window.Update(Keys(true));
    EXPECT_FALSE(window.IsOpen);
}

// A system database without window images, in each way a game can lack them: the windows load no
// file (the text a failed read answers is no file name) and report nothing.
TEST_F(TextWindowsTest, GameWithoutWindowImagesLoadsNoFileAndReportsNothing) {
    // Each case breaks the image lookup at another step: the type, the field, its kind or the row.
    // In the last case row 0 exists with an empty file name, while the rows of the skin and the
    // cursor do not exist at all.
    const struct {
        const char *game;
        std::function<void(Database &)> make;
    } cases[] = {
        {"no types at all", [](Database &) {}},
        {"types up to 9", [](Database &db) { zvtools::AddDatabaseType(db, "T", {{"file", true}}, 10); }},
        {"type 10 of number fields", [](Database &db) {
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(db, "T", {{"a"}, {"b"}, {"c"}}, 3);
         }},
        {"type 10 without fields", [](Database &db) {
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(db, "T", {}, 3);
         }},
        {"type 10 with one empty row", [](Database &db) {
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(db, "T", {{"file", true}, {"frames"}}, 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.game);
        // Starts from an empty database, so that no case inherits the types of the one before or
        // of the fixture.
        GetSystemDatabase() = Database();
        c.make(GetSystemDatabase());
        graphics.loaded.clear();
        MessageWindow message(graphics, canvas);
        ChoiceWindow choice(graphics, canvas);
        // The constructors have already loaded once; loading again by hand checks that a repeated
        // attempt stays just as quiet. The frame counts must come out as 1, not 0.
        message.LoadSkin();
        choice.LoadImages();
        EXPECT_EQ(graphics.loaded, std::vector<std::string>());
        EXPECT_FALSE(message.WaitIconLoaded);
        EXPECT_EQ(message.WaitIconFrames, 1);
        EXPECT_FALSE(choice.SkinLoaded);
        EXPECT_FALSE(choice.CursorLoaded);
        EXPECT_EQ(choice.CursorFrames, 1);
        EXPECT_TRUE(canvas.reports.empty());
        EXPECT_TRUE(scope.ReportLines().empty());
    }
}

// ---- Choice window ------------------------------------------------------------------------------

TEST_F(TextWindowsTest, CursorSkipsEmptyChoicesBothWays) {
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    Pending("", "Yes\n\nNo\n", 3);
    // Seven frames get past the opening frame and the four frames of delay, after which the list
    // takes keys. Other tests use the same count for the same reason.
    for (int i = 0; i < 7; ++i) Frame(choice, message);
    ASSERT_TRUE(choice.IsOpen);
    EXPECT_EQ(choice.Current, 0);
    // Index 1 is the empty line. Down goes from 0 over 1 to 2, down again wraps from 2 to 0, and
    // up from 0 wraps back to 2.
    Frame(choice, message, Keys(false, false, 2));
    EXPECT_EQ(choice.Current, 2);
    Frame(choice, message, Keys(false, false, 2));
    EXPECT_EQ(choice.Current, 0);
    Frame(choice, message, Keys(false, false, 8));
    EXPECT_EQ(choice.Current, 2);
    EXPECT_EQ(GetSceneControl().choiceCursorPosition, 2);
    Frame(choice, message, Keys(true));
    EXPECT_FALSE(choice.IsOpen);
    EXPECT_EQ(waiter.branchSlots[0], 4);  // index 2 plus 2
    EXPECT_EQ(waiter.waitMessage, 0);
}

TEST_F(TextWindowsTest, InitialCursorIsLimitedAndReset) {
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    // Position 5 is past the end of three choices and is limited to the last index, 2. The request
    // holds for one list, so it goes back to 0 once used.
    GetScreenState().nextChoicePosition = 5;
    Pending("", "a\nb\nc\n", 3);
    Frame(choice, message);
    EXPECT_EQ(choice.Current, 2);
    EXPECT_EQ(GetScreenState().nextChoicePosition, 0);
}

TEST_F(TextWindowsTest, EndingKeysGiveTheirResults) {
    // A picked choice answers its index plus 2, so cancel index 1 gives 3 and a forced close with
    // the cursor on 0 gives 2. Endings that pick no choice have results of their own: 100 and 101
    // for the two side keys, 102 for the forced close, and each needs its bit in options.
    struct Row {
        const char *name;
        int cancelIndex, options;
        WindowInput input;
        bool closeRequest;
        int slot;  // -1: still open
    } rows[] = {
        {"cancel without a cancel choice", -1, 0, Keys(false, true), false, -1},
        {"cancel picks the cancel choice", 1, 0, Keys(false, true), false, 3},
        {"left key with option bit 0", -1, 1, [] { WindowInput i; i.special1 = true; return i; }(), false, 100},
        {"right key with option bit 1", -1, 2, [] { WindowInput i; i.special2 = true; return i; }(), false, 101},
        {"right key without its bit", -1, 1, [] { WindowInput i; i.special2 = true; return i; }(), false, -1},
        {"close request with option bit 2", -1, 4, WindowInput(), true, 102},
        {"close request keeps the cursor", -1, 0, WindowInput(), true, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChoiceWindow choice(graphics, canvas);
        MessageWindow message(graphics, canvas);
        // No ending in the table yields -1, so finding it afterwards proves that the window wrote
        // no result.
        waiter.branchSlots[0] = -1;
        Pending("", "a\nb\nc\n", 3, row.cancelIndex, row.options);
        for (int i = 0; i < 7; ++i) Frame(choice, message);
        ASSERT_TRUE(choice.IsOpen);
        GetSceneControl().closeChoiceRequest = row.closeRequest;
        Frame(choice, message, row.input);
        EXPECT_EQ(waiter.branchSlots[0], row.slot);
        EXPECT_EQ(bool(choice.IsOpen), row.slot == -1);
        // Ends the rows that are meant to stay open, so that the next row does not begin with this
        // list still pending.
        choice.Close();
    }
}

TEST_F(TextWindowsTest, SkinFadesInThenTheCursorPulses) {
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    Pending("", "a\nb\n", 2);
    std::vector<int> alphas;
    // Each frame adds 64 to the skin's alpha. The fourth step would reach 256 and is limited to
    // 255.
    for (int i = 0; i < 10; ++i) {
        Frame(choice, message);
        alphas.push_back(choice.SkinAlpha);
    }
    // Opening, four frames of delay at 0, then 64, 128, 192, 255.
    EXPECT_EQ(alphas, (std::vector<int>{0, 0, 0, 0, 0, 64, 128, 192, 255, 255}));
    graphics.draws.clear();
    choice.Draw();
    // The skin's nine pieces come first, so index 0 is the skin's first piece and index 9 the
    // cursor's. The list's text goes to the canvas and is not counted here.
    ASSERT_EQ(graphics.draws.size(), 18u);  // skin and cursor, nine pieces each
    EXPECT_EQ(graphics.draws[0].blend, kWindowBlendNone);
    EXPECT_EQ(graphics.draws[9].blend, 1);  // the cursor's draw mode 0 plus 1
    EXPECT_GE(graphics.draws[9].parameter, 185);
    EXPECT_LE(graphics.draws[9].parameter, 255);
    // The skin: the text's width plus the margins, from the window's top.
    const ChoiceWindow::Rect r = choice.SkinRect();
    EXPECT_EQ(graphics.draws[0].x1, r.left);
    EXPECT_EQ(graphics.draws[0].y1, r.top);
    EXPECT_EQ(r.right - r.left, choice.TextWidth + 28);

    // The pulse: phase step 3 modulo 140, 255 at phase 0 and 185 at 70.
    std::set<int> seen;
    // The step 3 and the length 140 share no factor, so 140 frames pass through each phase once.
    // Both ends are therefore met whatever the starting phase: |0 - 70| + 185 = 255 and |70 - 70|
    // + 185 = 185.
    for (int i = 0; i < 140; ++i) {
        Frame(choice, message);
        EXPECT_EQ(choice.CursorAlpha, std::abs(choice.PulsePhase - 70) + 185);
        seen.insert(choice.CursorAlpha);
    }
    EXPECT_EQ(*seen.begin(), 185);
    EXPECT_EQ(*seen.rbegin(), 255);
}

// Games made before the choice margins: the list and its frames by the tile size's column.
TEST_F(TextWindowsTest, OldGamesPlaceTheListByTheTileSize) {
    // The fixture's 300 selects the layout with margins; 220 selects the older one, whose offsets
    // depend on the tile size.
    GetGameSettings().int16s[15] = 220;
    struct Row {
        int tile;
        int skinLeft, skinRight, skinBottom, cursorLeft, cursorRight, cursorTop;  // offsets from X, X + W, Y + H, Y
    } rows[] = {
        {32, 0, 3, 2, 32 / 5 + 12 - 8, -12 + 3, 12},
        {48, 0, 16, 12, 48 / 5 + 19 - 13, -19 + 21, 19},
        {16, -1, -8, -10, 16 / 5 + 6 - 3, -6 - 9, 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tile);
        // Set before the windows are made, so that the whole layout of this row uses one tile
        // size.
        GetGameStateSetup().tileSize = row.tile;
        ChoiceWindow choice(graphics, canvas);
        MessageWindow message(graphics, canvas);
        Pending("", "a\nb\n", 2);
        Frame(choice, message);
        const int x = choice.WindowX, y = choice.WindowY, w = choice.TextWidth, h = choice.TextHeight;
        // Ten tiles from the left is where the list is centred: 320 for 32-pixel tiles, 480 for 48
        // and 160 for 16.
        EXPECT_EQ(x, 10 * row.tile - w / 2);
        const ChoiceWindow::Rect skin = choice.SkinRect(), cursor = choice.CursorRect(1);
        EXPECT_EQ(skin.left - x, row.skinLeft);
        EXPECT_EQ(skin.right - (x + w), row.skinRight);
        EXPECT_EQ(skin.bottom - (y + h), row.skinBottom);
        EXPECT_EQ(cursor.left - x, row.cursorLeft);
        EXPECT_EQ(cursor.right - (x + w), row.cursorRight);
        EXPECT_EQ(cursor.top - (y + choice.ListText.LineTops[1]), row.cursorTop);
        choice.Close();
    }
}

TEST_F(TextWindowsTest, FadeModeZeroDrawsTheCursorAloneDuringTheDelay) {
    // With 0 the skin is not drawn at all. A single frame leaves the window inside its opening
    // delay, which is the moment this test looks at.
    GetScreenState().choiceWindowShown = 0;
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    Pending("", "a\nb\n", 2);
    Frame(choice, message);
    choice.Draw();
    EXPECT_EQ(graphics.draws.size(), 9u);  // the cursor only
    EXPECT_TRUE(canvas.drawn.empty());     // the text waits for the delay
}

TEST_F(TextWindowsTest, MouseHoverPicksAndClickDecides) {
    GetScreenState().mouseInputForMessages = 1;
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    Pending("", "a\nb\nc\n", 3);
    for (int i = 0; i < 7; ++i) Frame(choice, message);
    // The hit area is taken from the window after it has been laid out, and its centre is used, so
    // the test does not depend on the exact margins.
    const ChoiceWindow::Rect r = choice.CursorRect(1);
    WindowInput in;
    in.mouseX = (r.left + r.right) / 2;
    in.mouseY = (r.top + r.bottom) / 2;
    Frame(choice, message, in);
    EXPECT_EQ(choice.Current, 1);
    // The same position with the button down decides the hovered choice: index 1 plus 2 gives 3.
    in.mouseLeft = true;
    Frame(choice, message, in);
    EXPECT_EQ(waiter.branchSlots[0], 3);
}

TEST_F(TextWindowsTest, ListsWithoutLinesOrChoicesNeverDivideByZero) {
    {
        // No line at all: closed at once with the cancel index.
        ChoiceWindow choice(graphics, canvas);
        MessageWindow message(graphics, canvas);
        // The text holds a line break but no choice, so there is nothing to point at. The window
        // answers cancel index 0 plus 2 in its very first frame, without waiting for a key.
        Pending("", "\n", 1, 0);
        Frame(choice, message);
        EXPECT_FALSE(choice.IsOpen);
        EXPECT_EQ(waiter.branchSlots[0], 2);
    }
    {
        // Lines but a count of 0: the cursor keys move nothing.
        ChoiceWindow choice(graphics, canvas);
        MessageWindow message(graphics, canvas);
        // The list opens because it has lines, but wrapping the cursor by a count of 0 would
        // divide by zero. Both directions are tried, and the cursor must stay on 0.
        Pending("", "a\nb\n", 0);
        for (int i = 0; i < 7; ++i) Frame(choice, message);
        ASSERT_TRUE(choice.IsOpen);
        Frame(choice, message, Keys(false, false, 2));
        Frame(choice, message, Keys(false, false, 8));
        EXPECT_EQ(choice.Current, 0);
    }
}

TEST_F(TextWindowsTest, CursorFrameIsClampedAndResetOnReload) {
    // The database still promises two frames, but the load gives the whole image and nine parts,
    // so the last valid index is 9. The second frame would read indices 10 to 18, past the end.
    graphics.piecesMade["Cursor.png"] = 9;  // one frame's pieces of the two asked for
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    GetScreenState().choiceWindowShown = 0;
    Pending("", "a\nb\n", 2);
    for (int i = 0; i < 9; ++i) Frame(choice, message);
    ASSERT_GE(choice.CursorCounter, 5);  // the second frame by the count
    graphics.draws.clear();
    choice.Draw();
    ASSERT_EQ(graphics.draws.size(), 9u);
    // Handles rise in the order the pieces were made, so a handle no greater than that of piece 9
    // shows that drawing fell back to the frame that exists.
    for (const auto &d : graphics.draws) EXPECT_LE(d.graph, choice.CursorPieces[9]);
    choice.LoadImages();
    EXPECT_EQ(choice.CursorCounter, 0);
    choice.Close();
}

TEST_F(TextWindowsTest, CursorTooShortForItsFramesIsReported) {
    // Twenty frames of three rows need 60 rows, and 48 / 60 is 0 in whole numbers. The fixture's
    // two frames give 48 / 6 = 8 instead. The value must be in place before the constructor loads
    // the cursor.
    GetSystemDatabase().SetDatabaseInt(10, 2, 1, 20);  // 3 x 20 rows of a 48-pixel image
    ChoiceWindow choice(graphics, canvas);
    EXPECT_EQ(choice.CursorPieceHeight, 0);
    ASSERT_EQ(canvas.reports.size(), 1u);
}

TEST_F(TextWindowsTest, MessageWithChoiceShowsNoIconAndClosesOnce) {
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    Pending("Pick", "a\nb\nc\n", 3);
    // Twelve frames are enough for the message to type out and for the choice to open and pass its
    // delay.
    for (int i = 0; i < 12; ++i) Frame(choice, message);
    ASSERT_TRUE(message.IsOpen);
    ASSERT_TRUE(choice.IsOpen);
    EXPECT_FALSE(message.WaitIconVisible);
    Frame(choice, message, Keys(true));  // the decide key ends the choice, not the message first
    EXPECT_FALSE(choice.IsOpen);
    EXPECT_FALSE(message.IsOpen);
    EXPECT_EQ(waiter.branchSlots[0], 2);
    EXPECT_EQ(waiter.waitMessage, 0);
    EXPECT_EQ(GetSceneControl().choiceWithMessage, 0);
}

// ---- The commands -------------------------------------------------------------------------------

TEST_F(TextWindowsTest, ChoiceCommandFillsTheChoiceFields) {
    // The number packs three values: the low four bits are the count, 3; the next four are the
    // cancel field, which is the cancel index plus 2, so 1 means -1 for none; the bits from 8 up
    // are the options, here 2. The 1 after it comes back as the waiter's slot.
    CommandList list = {Cmd(102, {0x213}, 1, {"a", "b", "c"}), Cmd(0)};
    StartInterpreter(waiter, list, -1, 0);
    // The handler is called directly instead of through the interpreter's loop, so the test has to
    // point the waiter at the command itself.
    waiter.current = &list[0];
    EXPECT_TRUE(ExecChoiceCommand(waiter));
    const SceneControl &c = GetSceneControl();
    EXPECT_EQ(c.choiceCount, 3);
    EXPECT_EQ(c.choiceCancelIndex, -1);
    EXPECT_EQ(c.choiceOptions, 2);
    EXPECT_EQ(c.choiceText, "a\nb\nc\n");
    EXPECT_EQ(c.choiceTexts[1], "b");
    EXPECT_EQ(c.choiceWaiterSlot, 1);
    EXPECT_EQ(waiter.waitMessage, 1);
    EXPECT_FALSE(ExecChoiceCommand(waiter));  // one list at a time
}

TEST_F(TextWindowsTest, ChoiceCommandTakesAtMostTenTexts) {
    std::vector<std::string> texts;
    for (int i = 0; i < 14; ++i) texts.push_back("t" + std::to_string(i));
    // The low four bits ask for 15 choices and the list holds 14 texts, both more than the ten
    // that are kept. The texts t0 to t9 remain.
    CommandList list = {Cmd(102, {0x2F}, 0, texts), Cmd(0)};
    StartInterpreter(waiter, list, -1, 0);
    waiter.current = &list[0];
    EXPECT_TRUE(ExecChoiceCommand(waiter));
    EXPECT_EQ(GetSceneControl().choiceTexts[9], "t9");
    EXPECT_EQ(GetSceneControl().choiceText.find("t10"), std::string::npos);
}

TEST_F(TextWindowsTest, MessageCommandStartsItsChoiceOrWaits) {
    // The callback captures nothing, so the string it writes to must be static. It is emptied
    // first in case the test runs more than once in a process.
    static std::string copied;
    copied.clear();
    SetMessageTextCopy([](const std::string &t) { copied = t; });
    // 0x33 asks for three choices with cancel field 3, hence cancel index 1.
    CommandList list = {Cmd(101, {}, 0, {""}), Cmd(102, {0x33}, 0, {"a", "b", "c"}), Cmd(0)};
    StartInterpreter(waiter, list, -1, 0);
    waiter.current = &list[0];
    EXPECT_TRUE(ExecMessageCommand(waiter));
    const SceneControl &c = GetSceneControl();
    EXPECT_EQ(c.messageText, " ");  // an empty message still opens
    EXPECT_EQ(c.messageTextShown, " ");
    EXPECT_EQ(copied, " ");
    EXPECT_EQ(waiter.pc, 1);  // the choice command is stepped over
    EXPECT_EQ(c.choiceWithMessage, 1);
    EXPECT_EQ(c.choiceCancelIndex, 1);
    // The first message has not been closed yet, so a second one is refused and the command has to
    // be tried again later.
    EXPECT_FALSE(ExecMessageCommand(waiter));
    // Takes the callback out again, since it is set outside the fixture and would stay on for
    // later tests.
    SetMessageTextCopy(nullptr);
}

TEST_F(TextWindowsTest, MessageWithAllEmptyChoicesTakesTheCancelBranch) {
    CommandList list = {Cmd(101, {}, 0, {"Hi"}), Cmd(102, {0x32}, 0, {"", ""}), Cmd(0)};
    StartInterpreter(waiter, list, -1, 0);
    waiter.current = &list[0];
    // A value no branch uses, so the 3 found afterwards must have been written by the command. The
    // cancel field of 0x32 is stored as it stands, which equals cancel index 1 plus 2.
    waiter.branchSlots[0] = -7;
    EXPECT_TRUE(ExecMessageCommand(waiter));
    const SceneControl &c = GetSceneControl();
    EXPECT_EQ(c.choiceWithMessage, 0);
    EXPECT_TRUE(c.choiceText.empty());
    EXPECT_EQ(waiter.branchSlots[0], 3);  // the cancel field
    EXPECT_EQ(waiter.waitMessage, 0);
    EXPECT_EQ(c.messageText, "Hi");
}

// A game's message with a three-way choice: typed out, the cursor moved down once, decided; the
// case of the second choice runs.
TEST_F(TextWindowsTest, GameMessageWithThreeWayChoicePicksTheSecond) {
    // Registers the handlers for commands 101 and 102, so that the interpreter itself reaches
    // them. They are taken out at the end of the test.
    InstallMessageCommands();
    ChoiceWindow choice(graphics, canvas);
    MessageWindow message(graphics, canvas);
    const int32_t picked = interp::Var(5);
    // The branch numbers 2, 3 and 4 are the choice's index plus 2. Each case writes a different
    // value to variable 5, so the value read at the end tells which case ran.
    CommandList list = {
        Cmd(101, {}, 0, {"Which one?"}),
        Cmd(102, {0x13}, 0, {"Red", "Green", "Blue"}),
        Cmd(401, {2}, 0),  // the first choice: its index plus 2
        Cmd(121, {picked, 1, 0, 0}, 1),
        Cmd(401, {3}, 0),
        Cmd(121, {picked, 2, 0, 0}, 1),
        Cmd(401, {4}, 0),
        Cmd(121, {picked, 3, 0, 0}, 1),
        Cmd(499, {}, 0),
        Cmd(0),
    };
    EventInterpreter &main = GetMainInterpreter();
    StartInterpreter(main, list, -1, -1);
    // The interpreter runs before the windows, so a text handed over by a command is picked up in
    // the same frame, while a result from a window reaches the interpreter in the next one.
    auto frame = [&](const WindowInput &in) {
        interp::RunOnInterpreterStack([&] { RunInterpreter(main); });
        Frame(choice, message, in);
    };
    for (int i = 0; i < 12; ++i) frame(WindowInput());
    ASSERT_TRUE(choice.IsOpen);
    canvas.drawn.clear();
    message.Draw();
    choice.Draw();
    EXPECT_EQ(canvas.drawn, "Which one?RedGreenBlue");
    // Down moves the cursor from 0 to 1, and the decide key answers 1 + 2 = 3. The three frames
    // that follow let the interpreter enter the case marked 3, which sets variable 5 to 2.
    frame(Keys(false, false, 2));
    frame(Keys(true));
    EXPECT_FALSE(message.IsOpen);
    for (int i = 0; i < 3; ++i) frame(WindowInput());
    EXPECT_EQ(scope.Get(5), 2);
    SetCommandHandler(101, nullptr);
    SetCommandHandler(102, nullptr);
}

}  // namespace

// The renderer's letter spacing and the line spacings of messages and choices come from the basic
// settings' bytes 10 (signed), 11 and 12 (0, 6 and 6 by default).
TEST(TextEnvironmentTest, SpacingComesFromTheBasicSettings) {
    // This test has no fixture, so it keeps a copy of the settings and puts it back itself.
    const GameSettings saved = GetGameSettings();
    GetGameSettings() = GameSettings();
    TextEnvironment env = GameTextEnvironment();
    EXPECT_EQ((std::vector<int>{env.letterSpacing, env.messageLineSpacing, env.choiceLineSpacing}),
              (std::vector<int>{0, 6, 6}));
    GetGameSettings().bytes[10] = -3;
    GetGameSettings().bytes[11] = 8;
    // As a signed byte 200 is stored as -56. The line spacing must read it as unsigned and give
    // 200 again, whereas the letter spacing keeps its sign and stays -3.
    GetGameSettings().bytes[12] = int8_t(200);
    // The environment is a set of values taken at the call, so it has to be fetched again after
    // the settings change.
    env = GameTextEnvironment();
    EXPECT_EQ((std::vector<int>{env.letterSpacing, env.messageLineSpacing, env.choiceLineSpacing}),
              (std::vector<int>{-3, 8, 200}));
    GetGameSettings() = saved;
}
