// Drawing of key-input fields: the text with its selection and cursor, and the IME's composition
// and candidate list inside the game screen. The graphics and font operations come from
// g_MediaServices.
#include <cstdio>
#include <cstring>

#include "MdInputString.h"
#include "MdLog.h"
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

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

int UnitsAt(const KEY_INPUT_FIELD &f, int i) {
    return (i + 1 < f.length && IsHigh(f.text[i]) && f.text[i + 1] >= 0xDC00 && f.text[i + 1] <= 0xDFFF) ? 2 : 1;
}

// The pen position of every character from `from` on (and of the end), wrapping at the area's
// right edge and at line feeds.
struct Layout {
    int x0, right, lineHeight;
    int penX, penY;
    void Start(int x, int y) {
        penX = x;
        penY = y;
    }
    // The place of a character of width w; the pen moves past it.
    void Place(int w, int *outX, int *outY) {
        if (penX + w > right && penX > x0) {
            penX = x0;
            penY += lineHeight;
        }
        *outX = penX;
        *outY = penY;
        penX += w;
    }
    void NewLine() {
        penX = x0;
        penY += lineHeight;
    }
};

// The cursor's place when the text is laid out from `scroll`.
void CursorPlace(const KEY_INPUT_FIELD &f, const Painter &p, Layout layout, int x, int y, int scroll, int *cx,
                 int *cy) {
    layout.Start(x, y);
    for (int i = scroll; i < f.length && i < f.cursor;) {
        const int n = UnitsAt(f, i);
        if (f.text[i] == INPUT_CTRL_LINEFEED) {
            layout.NewLine();
        } else {
            int px, py;
            layout.Place(p.Width(f.text + i, n), &px, &py);
        }
        i += n;
    }
    int px, py;
    layout.Place(0, &px, &py);
    *cx = px;
    *cy = py;
}

// The page of up to five candidates around the selection, below the composition or above it.
void DrawCandidates(const Painter &p, const IME_VIEW &view, int x, int y, int screenHeight) {
    const uint32_t *header = static_cast<const uint32_t *>(view.candidateList);
    const uint32_t size = header[0], count = header[2], selection = header[3];
    if (count == 0 || size < 24 + count * 4) return;
    const uint32_t *offsets = header + 6;
    const uint32_t pageStart = selection / 5 * 5;
    int lines = static_cast<int>(count - pageStart < 5 ? count - pageStart : 5);

    char16_t line[300];
    auto Format = [&](int index, char16_t *out) -> int {
        const uint32_t offset = offsets[pageStart + index];
        if (offset >= size) return 0;
        const char16_t *text = reinterpret_cast<const char16_t *>(static_cast<const char *>(view.candidateList) + offset);
        const size_t maxUnits = (size - offset) / 2;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%d:", index + 1);
        int n = 0;
        for (const char *c = prefix; *c; ++c) out[n++] = static_cast<char16_t>(*c);
        for (size_t i = 0; i < maxUnits && text[i] && n < 299; ++i) out[n++] = text[i];
        out[n] = 0;
        return n;
    };
    char countText[32];
    std::snprintf(countText, sizeof countText, "%u/%u", selection + 1, count);
    char16_t countLine[32];
    int countLength = 0;
    for (const char *c = countText; *c; ++c) countLine[countLength++] = static_cast<char16_t>(*c);

    int width = p.Width(countLine, countLength);
    for (int i = 0; i < lines; ++i) {
        const int n = Format(i, line);
        const int w = p.Width(line, n);
        if (w > width) width = w;
    }
    const int margin = 4;
    int boxHeight = (lines + 1) * p.lineHeight + margin * 2;
    int top = y + p.lineHeight + 2;
    if (top + boxHeight > screenHeight) top = y - boxHeight - 2;
    while (top < 0 && lines > 1) {
        --lines;
        boxHeight = (lines + 1) * p.lineHeight + margin * 2;
        top = y + p.lineHeight + 2;
        if (top + boxHeight > screenHeight) top = y - boxHeight - 2;
    }
    const unsigned *c = g_KeyInputDraw.color;
    Painter::Box(x, top, x + width + margin * 2, top + boxHeight, c[KEY_INPUT_COLOR_IME_CANDIDATE_BOX], 1);
    Painter::Box(x, top, x + width + margin * 2, top + boxHeight, c[KEY_INPUT_COLOR_IME_CANDIDATE_FRAME], 0);
    for (int i = 0; i < lines; ++i) {
        const int n = Format(i, line);
        const bool selected = pageStart + static_cast<uint32_t>(i) == selection;
        p.Text(x + margin, top + margin + i * p.lineHeight, line, n,
               c[selected ? KEY_INPUT_COLOR_IME_SELECTED : KEY_INPUT_COLOR_IME_TEXT],
               c[KEY_INPUT_COLOR_IME_CANDIDATE_EDGE]);
    }
    p.Text(x + margin, top + margin + lines * p.lineHeight, countLine, countLength, c[KEY_INPUT_COLOR_IME_COUNT],
           c[KEY_INPUT_COLOR_IME_CANDIDATE_EDGE]);
}

// The composition at the cursor: each clause on its box, the converting one highlighted, an
// underline per clause and the composition's own cursor.
void DrawComposition(const Painter &p, const IME_VIEW &view, int x, int y) {
    const unsigned *c = g_KeyInputDraw.color;
    int clauseStart = 0;
    int penX = x, cursorX = x;
    const int clauseCount = view.clauseCount > 1 ? view.clauseCount - 1 : 1;
    for (int k = 0; k < clauseCount; ++k) {
        int start = clauseStart, end = view.compositionLength;
        if (view.clauseCount > 1) {
            start = static_cast<int>(view.clauses[k]);
            end = static_cast<int>(view.clauses[k + 1]);
        }
        if (start < 0) start = 0;
        if (end > view.compositionLength) end = view.compositionLength;
        if (end <= start) continue;
        const int attribute = start < view.attributeCount ? view.attributes[start] : 0;
        const bool converting = attribute == 1 || attribute == 3;
        const int w = p.Width(view.composition + start, end - start);
        Painter::Box(penX, y, penX + w, y + p.size,
                     c[converting ? KEY_INPUT_COLOR_IME_CONVERTING : KEY_INPUT_COLOR_IME_CLAUSE], 1);
        p.Text(penX, y, view.composition + start, end - start, c[KEY_INPUT_COLOR_IME_TEXT],
               c[KEY_INPUT_COLOR_IME_TEXT_EDGE]);
        Painter::Box(penX + 1, y + p.size, penX + w - 1, y + p.size + (converting ? 2 : 1),
                     c[KEY_INPUT_COLOR_IME_LINE], 1);
        if (view.cursor >= start && view.cursor <= end)
            cursorX = penX + p.Width(view.composition + start, view.cursor - start);
        penX += w;
        clauseStart = end;
    }
    Painter::Box(cursorX, y, cursorX + 2, y + p.size, c[KEY_INPUT_COLOR_IME_CURSOR], 1);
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
    int cx, cy;
    CursorPlace(f, p, layout, x, y, f.scrollPos, &cx, &cy);
    while (cy + p.lineHeight > area.bottom && f.scrollPos < f.cursor) {
        f.scrollPos += UnitsAt(f, f.scrollPos);
        CursorPlace(f, p, layout, x, y, f.scrollPos, &cx, &cy);
    }

    int selectionStart = -1, selectionEnd = -1;
    GetKeyInputFieldSelection(handle, &selectionStart, &selectionEnd);
    const unsigned *c = g_KeyInputDraw.color;
    layout.Start(x, y);
    for (int i = f.scrollPos; i < f.length;) {
        const int n = UnitsAt(f, i);
        if (f.text[i] == INPUT_CTRL_LINEFEED) {
            layout.NewLine();
            i += n;
            continue;
        }
        int px, py;
        const int w = p.Width(f.text + i, n);
        layout.Place(w, &px, &py);
        if (py >= area.bottom) break;
        const bool selected = i >= selectionStart && i < selectionEnd;
        if (selected) {
            Painter::Box(px, py, px + w, py + p.lineHeight, c[KEY_INPUT_COLOR_SELECT_BACK], 1);
            p.Text(px, py, f.text + i, n, c[KEY_INPUT_COLOR_SELECT_TEXT], c[KEY_INPUT_COLOR_SELECT_EDGE]);
        } else {
            p.Text(px, py, f.text + i, n, c[KEY_INPUT_COLOR_TEXT], c[KEY_INPUT_COLOR_TEXT_EDGE]);
        }
        i += n;
    }

    if (!active) return 0;
    Painter::Box(cx, cy, cx + 2, cy + p.size, c[KEY_INPUT_COLOR_CURSOR], 1);

    IME_VIEW view = {};
    if (imeDrawing && g_TextInput.imeEnabled && g_TextInput.imeOpen && g_imeViewSource && g_imeViewSource(&view) == 0 &&
        view.composition && view.compositionLength > 0) {
        DrawComposition(p, view, cx, cy);
        if (view.candidateList) {
            int screenWidth = 640, screenHeight = 480;
            CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &screenWidth, &screenHeight);
            DrawCandidates(p, view, cx, cy, screenHeight);
        }
    }
    return 0;
}
