// The test-play debug views, drawn over the frozen game screen inside one frame: the picture view
// (F7: every picture with its position, size, source, state and where it was last shown and moved,
// four rows a picture, paged with the arrow keys, the wheel, Confirm and clicks) and the variable
// view (F9: the normal, string, system and system-string variables with their names, in columns of
// 320 pixels, a page at a time). Each page is laid out as a list of items first (the layout is
// what the tests read), then drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture;
class Database;
struct VariableStore;

// One thing a view draws, in 0xRRGGBB at an alpha (255: opaque): a text at (x1, y1), a filled box
// or a frame from (x1, y1) to (x2, y2), a line, or a filled triangle.
struct DebugViewItem {
    enum Kind : uint8_t { kText, kBox, kFrame, kLine, kTriangle };
    Kind kind = kText;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    uint32_t rgb = 0xFFFFFF;
    int alpha = 255;
    std::string text;
};
using DebugViewPage = std::vector<DebugViewItem>;

// Draws the items in their order.
void DrawDebugViewItems(const DebugViewPage &items);

// The variable view's page bar at the bottom of a width x height screen: a frame from
// (5, height - 10) to (width - 5, height) and a bar over the share first..last of total.
DebugViewPage DebugPageBarItems(int first, int last, int total, int width, int height);
// The same drawn on the game screen at alpha 190.
void DrawDebugPageBar(int first, int last, int total);

// ---- Variable view ------------------------------------------------------------------------------------

// One line of the variable view: a section header (drawn in yellow) or an entry (white).
struct DebugViewLine {
    std::string text;
    bool header = false;
};
// The view's lines: the normal variables of each group (2,000,000 + 100,000 x group + index,
// named by the variable database's type 14 + group), the string variables (type 4), the system
// values (type 6) and the system strings (type 5), each section under its header. Strings show
// their first 32 bytes (cut on a character boundary).
std::vector<DebugViewLine> CollectVariableLines(const Database &variableDatabase, VariableStore &store);

// One page of the variable view: its texts, and the lines it shows (first .. end, end exclusive)
// of all the view's lines, which its page bar shows.
struct VariableViewPage {
    DebugViewPage items;
    int firstLine = 0, endLine = 0;
};
// The pages of the view for a width x height screen at `scale`, drawn `offset` pixels to the left:
// the header line at (0, 0) on the first page, then the lines in columns of 320 pixels and 10 per
// line; a column ends before a line would reach height - 28, a page when its next column would
// start at or beyond the page width (the larger of 320 and the screen's width rounded down to the
// scale, plus 20, in whole 320s).
std::vector<VariableViewPage> LayOutVariablePages(const std::string &header, const std::vector<DebugViewLine> &lines,
                                                  int width, int height, int scale, int offset);

// The view (test play): its pages one after the other, each until Confirm or a click (or either
// held for more than 30 frames). reset starts at the offset 0. The window closing ends it at once
// (scene mode -1).
void ShowVariablesForDebug(bool reset);

// ---- Picture view -------------------------------------------------------------------------------------

struct PictureViewGeometry {
    int width = 640, height = 480;  // the screen in pixels
    int scale = 1;
    int lineHeight = 10;            // 9 for 16-pixel chips at scale 1
    int mapScrollX = 0, mapScrollY = 0;  // the map's scroll in quarter pixels
};
// Pictures a page holds: (height - 28) / (4 x line height), at least 1.
int PicturesPerPage(const PictureViewGeometry &g);
// Page `page` of the view over the counted pictures: the header, four rows for each picture of the
// page with the miniature of its place on the screen beside the first, the footer with the count
// shown so far, and the page bar at the right (screens 640 wide or less, and 800 or more).
DebugViewPage LayOutPicturePage(const std::vector<const Picture *> &pictures, int page, const PictureViewGeometry &g);

// The view (test play), over every picture or, with Shift or the middle button held, those under
// the mouse. Opens at the page where it was left.
void ListPicturesForDebug();
// The page the picture view opens at next.
int &PictureViewPage();

// Sets the F2, F7 and F9 entries of the hot keys.
void InstallDebugViews();
