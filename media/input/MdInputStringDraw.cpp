// Drawing of key-input fields: the text with its selection and cursor, and the IME's composition
// and candidate list inside the game screen. The graphics and font operations come from
// g_MediaServices.
#include <cstdio>
#include <cstring>

#include "MdInputString.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdMediaServices.h"

KEY_INPUT_DRAW_SETTINGS g_KeyInputDraw;

namespace {

const unsigned kDefaultRgb[KEY_INPUT_COLOR_NUM] = {
    0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x808080, // text, edge, cursor, selection
    0xFFFF00, 0xFF0000, 0x00FFFF, 0x000000, 0xFFFF00,           // clause, converting, cursor, candidate box and frame
    0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFF14, 0xFF0000, // IME texts, lines, selected, count
    0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFF14, 0xFF0000,
};

unsigned Pack(unsigned rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (g_MediaServices.PackScreenColor) return g_MediaServices.PackScreenColor(r, g, b);
    return 0xFF000000u | rgb;
}

int (*g_imeViewSource)(IME_VIEW *view) = nullptr;

// ---- The services, with defaults for a run without graphics ----------------------------------

struct Painter {
    int font;
    int size;
    int lineHeight;

    int Width(const char16_t *text, int length) const {
        if (length <= 0) return 0;
        if (g_MediaServices.MeasureStringWidthW) {
            const int w = g_MediaServices.MeasureStringWidthW(text, length, font, 0);
            return w < 0 ? 0 : w;
        }
        return length * (size / 2);
    }
    void Text(int x, int y, const char16_t *text, int length, unsigned color, unsigned edge) const {
        if (length > 0 && g_MediaServices.DrawStringWithFontW)
            g_MediaServices.DrawStringWithFontW(x, y, text, length, color, font, edge, 0);
    }
    static void Box(int x1, int y1, int x2, int y2, unsigned color, int filled) {
        if (g_MediaServices.DrawBoxShape) g_MediaServices.DrawBoxShape(x1, y1, x2, y2, color, filled);
    }
};

MD_RECT DrawArea() {
    MD_RECT area;
    if (g_MediaServices.CopyDrawAreaRect && g_MediaServices.CopyDrawAreaRect(&area) == 0) return area;
    int w = 640, h = 480;
    CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &w, &h);
    return {0, 0, w, h};
}

void ScreenSize(int *width, int *height) {
    *width = 640;
    *height = 480;
    CALL_MEDIA_SERVICE(GetMainScreenSize, 0, width, height);
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

int GlyphUnitsAt(const KEY_INPUT_FIELD &f, int i) {
    return (i + 1 < f.length && IsHigh(f.text[i]) && f.text[i + 1] >= 0xDC00 && f.text[i + 1] <= 0xDFFF) ? 2 : 1;
}

// The pen of a field's text: characters go left to right from x and wrap at the area's right edge
// (a character wider than the whole line still gets a line of its own) and at line feeds.
struct Layout {
    int x0, right, lineHeight;
    int penX, penY;
    void Start(int x, int y) {
        penX = x;
        penY = y;
    }
    // The place of a character of width w; the pen moves past it. Returns 1 when it begins a line.
    int Place(int w, int *outX, int *outY) {
        int wrapped = 0;
        if (penX + w > right && penX > x0) {
            NewLine();
            wrapped = 1;
        }
        *outX = penX;
        *outY = penY;
        penX += w;
        return wrapped;
    }
    void NewLine() {
        penX = x0;
        penY += lineHeight;
    }
};

// The widths of a field's characters, each measured once a drawing, when it is first asked for.
class CharWidths {
public:
    CharWidths(const KEY_INPUT_FIELD &f, const Painter &p) : f_(f), p_(p) {
        const size_t n = f.length > 0 ? size_t(f.length) : 0;
        widths_ = n <= kOnStack ? stack_ : static_cast<int *>(LIB_ALLOC(n * sizeof(int)));
        if (widths_)
            for (size_t i = 0; i < n; ++i) widths_[i] = -1;
    }
    ~CharWidths() {
        if (widths_ && widths_ != stack_) LIB_FREE(widths_);
    }
    CharWidths(const CharWidths &) = delete;
    CharWidths &operator=(const CharWidths &) = delete;

    // The width of the character (of n units) at i.
    int At(int i, int n) {
        if (!widths_) return p_.Width(f_.text + i, n); // no memory for the cache: measured each time
        if (widths_[i] < 0) widths_[i] = p_.Width(f_.text + i, n);
        return widths_[i];
    }

private:
    static constexpr size_t kOnStack = 256;
    const KEY_INPUT_FIELD &f_;
    const Painter &p_;
    int stack_[kOnStack];
    int *widths_;
};

// The cursor's place when the text is laid out from `scroll`.
void CursorPlace(const KEY_INPUT_FIELD &f, CharWidths &widths, Layout layout, int x, int y, int scroll, int *cx,
                 int *cy) {
    layout.Start(x, y);
    for (int i = scroll; i < f.length && i < f.cursor;) {
        const int n = GlyphUnitsAt(f, i);
        if (f.text[i] == INPUT_CTRL_LINEFEED) {
            layout.NewLine();
        } else {
            int px, py;
            layout.Place(widths.At(i, n), &px, &py);
        }
        i += n;
    }
    layout.Place(0, cx, cy);
}

// The text from the scroll position down to the area's bottom. Characters are laid out one by one
// and drawn in runs: the characters of one line with one selection state go in one call.
void DrawFieldText(const KEY_INPUT_FIELD &f, int handle, const Painter &p, CharWidths &widths, Layout layout, int x,
                   int y, int bottom) {
    int selectionStart = -1, selectionEnd = -1;
    GetKeyInputFieldSelection(handle, &selectionStart, &selectionEnd);
    const unsigned *c = g_KeyInputDraw.color;
    struct Run {
        int start = 0, end = 0, x = 0, y = 0, width = 0;
        bool selected = false;
    } run;
    auto flush = [&] {
        if (run.end <= run.start) return;
        if (run.selected) {
            Painter::Box(run.x, run.y, run.x + run.width, run.y + p.lineHeight, c[KEY_INPUT_COLOR_SELECT_BACK], 1);
            p.Text(run.x, run.y, f.text + run.start, run.end - run.start, c[KEY_INPUT_COLOR_SELECT_TEXT],
                   c[KEY_INPUT_COLOR_SELECT_EDGE]);
        } else {
            p.Text(run.x, run.y, f.text + run.start, run.end - run.start, c[KEY_INPUT_COLOR_TEXT],
                   c[KEY_INPUT_COLOR_TEXT_EDGE]);
        }
        run.start = run.end;
    };
    layout.Start(x, y);
    for (int i = f.scrollPos; i < f.length;) {
        const int n = GlyphUnitsAt(f, i);
        if (f.text[i] == INPUT_CTRL_LINEFEED) {
            flush();
            layout.NewLine();
            run.start = run.end = i + n;
            i += n;
            continue;
        }
        int px, py;
        const int w = widths.At(i, n);
        const bool wrapped = layout.Place(w, &px, &py) != 0;
        if (py >= bottom) break;
        const bool selected = i >= selectionStart && i < selectionEnd;
        if (wrapped || selected != run.selected || run.end == run.start) {
            flush();
            run.start = i;
            run.x = px;
            run.y = py;
            run.width = 0;
            run.selected = selected;
        }
        run.end = i + n;
        run.width += w;
        i += n;
    }
    flush();
}

// The page of candidates that holds the selection, in a box below the composition or, when it
// does not fit there, above it; with room for neither, fewer lines around the selection.
void DrawCandidates(const Painter &p, const CANDIDATE_LIST_VIEW &list, int x, int y) {
    int screenWidth, screenHeight;
    ScreenSize(&screenWidth, &screenHeight);
    const uint32_t pageStart = list.selection / IME_CANDIDATE_PAGE_SIZE * IME_CANDIDATE_PAGE_SIZE;
    const uint32_t remaining = list.count - pageStart;
    const int pageLines =
        static_cast<int>(remaining < uint32_t(IME_CANDIDATE_PAGE_SIZE) ? remaining : uint32_t(IME_CANDIDATE_PAGE_SIZE));
    const int selectedLine = static_cast<int>(list.selection - pageStart);

    enum { kLineUnits = 256, kMargin = 4 };
    char16_t line[kLineUnits + 16];
    auto format = [&](int pageLine) {
        char prefix[16];
        const int n = std::snprintf(prefix, sizeof prefix, "%d:", pageLine + 1);
        for (int i = 0; i < n; ++i) line[i] = static_cast<char16_t>(prefix[i]);
        return n + CopyCandidateText(list, pageStart + static_cast<uint32_t>(pageLine), line + n, kLineUnits);
    };
    char countText[32];
    const int countChars = std::snprintf(countText, sizeof countText, "%u/%u", list.selection + 1, list.count);
    char16_t countLine[32];
    for (int i = 0; i < countChars; ++i) countLine[i] = static_cast<char16_t>(countText[i]);

    int width = p.Width(countLine, countChars);
    for (int i = 0; i < pageLines; ++i) {
        const int w = p.Width(line, format(i));
        if (w > width) width = w;
    }
    const int below = y + p.lineHeight + 2;
    int lines = pageLines, top = below;
    for (; lines >= 1; --lines) {
        const int height = (lines + 1) * p.lineHeight + kMargin * 2;
        if (below + height <= screenHeight) {
            top = below;
            break;
        }
        if (y - 2 - height >= 0) {
            top = y - 2 - height;
            break;
        }
    }
    if (lines < 1) lines = 1;
    // The lines shown: the page's, or as many of them as fit, the selected one among them.
    int first = 0;
    if (lines < pageLines) first = selectedLine - lines + 1 > 0 ? selectedLine - lines + 1 : 0;
    const int boxWidth = width + kMargin * 2, boxHeight = (lines + 1) * p.lineHeight + kMargin * 2;
    int boxLeft = x;
    if (boxLeft + boxWidth > screenWidth) boxLeft = screenWidth - boxWidth;
    if (boxLeft < 0) boxLeft = 0;

    const unsigned *c = g_KeyInputDraw.color;
    Painter::Box(boxLeft, top, boxLeft + boxWidth, top + boxHeight, c[KEY_INPUT_COLOR_IME_CANDIDATE_BOX], 1);
    Painter::Box(boxLeft, top, boxLeft + boxWidth, top + boxHeight, c[KEY_INPUT_COLOR_IME_CANDIDATE_FRAME], 0);
    for (int i = 0; i < lines; ++i) {
        const int n = format(first + i);
        p.Text(boxLeft + kMargin, top + kMargin + i * p.lineHeight, line, n,
               c[first + i == selectedLine ? KEY_INPUT_COLOR_IME_SELECTED : KEY_INPUT_COLOR_IME_TEXT],
               c[KEY_INPUT_COLOR_IME_CANDIDATE_EDGE]);
    }
    p.Text(boxLeft + kMargin, top + kMargin + lines * p.lineHeight, countLine, countChars, c[KEY_INPUT_COLOR_IME_COUNT],
           c[KEY_INPUT_COLOR_IME_CANDIDATE_EDGE]);
}

// The composition at (x, y): each clause on its box, the one being converted highlighted, an
// underline per clause (thicker under the one being converted) and the composition's own cursor.
// The x of the clause being converted (x when none is) goes to *candidateX.
void DrawComposition(const Painter &p, const IME_VIEW &view, int x, int y, int *candidateX) {
    const size_t bytes = sizeof(IME_CLAUSE) * static_cast<size_t>(view.compositionLength);
    IME_CLAUSE *clauses = static_cast<IME_CLAUSE *>(LIB_ALLOC(bytes));
    if (!clauses) {
        WriteLogFormatUtf16(u"IME文字列描画情報を格納するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                            static_cast<int>(bytes));
        *candidateX = x;
        return;
    }
    const int count = ReadImeClauses(view, clauses);
    const unsigned *c = g_KeyInputDraw.color;
    const bool cursorInside = view.cursor >= 0 && view.cursor <= view.compositionLength;
    int penX = x, cursorX = -1;
    *candidateX = x;
    bool convertingSeen = false;
    for (int k = 0; k < count; ++k) {
        const IME_CLAUSE &clause = clauses[k];
        const char16_t *text = view.composition + clause.start;
        const int length = clause.end - clause.start;
        const int w = p.Width(text, length);
        if (clause.converting && !convertingSeen) {
            *candidateX = penX;
            convertingSeen = true;
        }
        Painter::Box(penX, y, penX + w, y + p.size,
                     c[clause.converting ? KEY_INPUT_COLOR_IME_CONVERTING : KEY_INPUT_COLOR_IME_CLAUSE], 1);
        p.Text(penX, y, text, length, c[KEY_INPUT_COLOR_IME_TEXT], c[KEY_INPUT_COLOR_IME_TEXT_EDGE]);
        Painter::Box(penX + 1, y + p.size, penX + w - 1, y + p.size + (clause.converting ? 2 : 1),
                     c[KEY_INPUT_COLOR_IME_LINE], 1);
        if (cursorInside && cursorX < 0 && view.cursor <= clause.end)
            cursorX = penX + p.Width(text, view.cursor - clause.start);
        penX += w;
    }
    LIB_FREE(clauses);
    if (cursorX >= 0) Painter::Box(cursorX, y, cursorX + 2, y + p.size, c[KEY_INPUT_COLOR_IME_CURSOR], 1);
}

} // namespace

int ResetKeyInputDrawSettings() {
    g_KeyInputDraw.fontHandle = -1;
    for (int i = 0; i < KEY_INPUT_COLOR_NUM; ++i) {
        g_KeyInputDraw.color[i] = Pack(kDefaultRgb[i]);
        g_KeyInputDraw.colorParam[i] = -1;
    }
    return 0;
}

int SetKeyInputFont(int fontHandle) {
    g_KeyInputDraw.fontHandle = fontHandle < 0 ? -1 : fontHandle;
    return 0;
}

int SetKeyInputColors(const int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2]) {
    if (!pairs) return -1;
    for (int i = 0; i < KEY_INPUT_COLOR_PAIR_NUM; ++i) {
        const int color = pairs[i * 2], param = pairs[i * 2 + 1];
        if (color == -1 && param == -1) {
            if (i >= KEY_INPUT_COLOR_IME_CLAUSE && i <= KEY_INPUT_COLOR_IME_CANDIDATE_BOX) {
                g_KeyInputDraw.color[i] = Pack(kDefaultRgb[i]);
                g_KeyInputDraw.colorParam[i] = -1;
            }
            continue;
        }
        g_KeyInputDraw.color[i] = static_cast<unsigned>(color);
        g_KeyInputDraw.colorParam[i] = param;
    }
    return 0;
}

void SetImeViewSource(int (*source)(IME_VIEW *view)) { g_imeViewSource = source; }

int DrawKeyInputField(int x, int y, int handle, int imeDrawing) {
    KEY_INPUT_FIELD *field = GetKeyInputField(handle);
    if (!field || field->ended) return -1;
    KEY_INPUT_FIELD &f = *field;

    Painter p;
    p.font = g_KeyInputDraw.fontHandle >= 0 ? g_KeyInputDraw.fontHandle : CALL_MEDIA_SERVICE(EnsureDefaultFontHandle, -1);
    p.size = CALL_MEDIA_SERVICE(QueryFontSize, 16, p.font);
    if (p.size <= 0) p.size = 16;
    p.lineHeight = p.size + p.size / 10 * 3;
    const MD_RECT area = DrawArea();
    Layout layout = {x, area.right, p.lineHeight, x, y};
    const bool active = handle == g_TextInput.activeHandle;

    // The scroll position follows the cursor: back to its line when it went above, forward until
    // its line lies inside the area.
    if (f.scrollPos > f.cursor) {
        int start = f.cursor;
        while (start > 0 && f.text[start - 1] != INPUT_CTRL_LINEFEED) --start;
        f.scrollPos = start;
    }
    CharWidths widths(f, p);
    int cx, cy;
    CursorPlace(f, widths, layout, x, y, f.scrollPos, &cx, &cy);
    // A field whose first line lies below the area shows nothing wherever it scrolls to.
    while (y + p.lineHeight <= area.bottom && cy + p.lineHeight > area.bottom && f.scrollPos < f.cursor) {
        f.scrollPos += GlyphUnitsAt(f, f.scrollPos);
        CursorPlace(f, widths, layout, x, y, f.scrollPos, &cx, &cy);
    }

    DrawFieldText(f, handle, p, widths, layout, x, y, area.bottom);
    if (!active) return 0;
    Painter::Box(cx, cy, cx + 2, cy + p.size, g_KeyInputDraw.color[KEY_INPUT_COLOR_CURSOR], 1);

    IME_VIEW view = {};
    if (imeDrawing && g_TextInput.imeEnabled && g_TextInput.imeOpen && g_imeViewSource && g_imeViewSource(&view) == 0 &&
        view.composition && view.compositionLength > 0) {
        int candidateX = cx;
        DrawComposition(p, view, cx, cy, &candidateX);
        CANDIDATE_LIST_VIEW list;
        if (ReadCandidateList(view.candidateList, view.candidateListBytes, &list) == 0)
            DrawCandidates(p, list, candidateX, cy);
    }
    return 0;
}
