// The font table: the engine's font handles for text, one per font slot, edge width, anti-alias kind
// and pixel size, made on first use and kept until the table is reset; the faces of the four text
// slots and the system face chosen for the game's language; the text rendering mode; and the icons
// the "\i[" codes draw. The text renderer asks it for a handle for every character. One global
// table lives for the run; the title pass rebuilds its contents (SelectSystemFonts, LoadIconList).
//
// Font slot 4 has no face in the table: its name is the screen state's (ScreenState::defaultFontText),
// and every slot's requested name and state live in the screen state too (fontNames,
// fontOverrideNumbers), since saves carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The font types of the media layer the table uses.
enum : int32_t {
    kTextFontPlain = 0,
    kTextFontPlainEdge = 1,
    kTextFontSmooth = 34,
    kTextFontSmoothEdge = 35,
};

// An icon of the icon list: its number and the file's path below the game folder.
struct IconListEntry {
    int32_t number = 0;
    std::string path;
};

// The icon list's text ("EncodedIconList.xxxxx"): one file name of "BasicData/" a line (carriage
// returns dropped, a last line without a line feed counts). A line's icon number is read from its
// characters 4..7 up to the first that is not a digit ("icon012.png" 12, "icon1234.png" 1234);
// lines without a digit at character 4, and empty lines, name no icon and are passed over.
std::vector<IconListEntry> ParseIconList(const std::string &text);

// An icon file found without a list: "icon" + three or four characters + ".png" in any letter case.
// Its number, from the characters after "icon" up to the first that is not a digit; a four-character
// name counts only above 999 (so "icon0100.png" names none). -1 for any other name.
int32_t IconNumberOfFileName(const std::string &fileName);

struct FontTable {
    static constexpr int kSlots = 5, kEdgeWidths = 10, kKinds = 2;
    static constexpr int kHandleVectors = kSlots * kEdgeWidths * kKinds;
    // Fonts made since the last reset; one more than this resets the table first.
    static constexpr int kCreationsBeforeReset = 100;
    static constexpr int kIconSlots = 10000;

    // [slot][edge width][anti-alias kind]: per pixel size, the font handle (0: not made yet).
    std::vector<int32_t> FontHandles[kHandleVectors];
    int32_t PlainFontType = 0;   // the types of the table's default kind, without and with an edge
    int32_t EdgeFontType = 0;
    int32_t CreationCount = 0;
    uint32_t Generation = 0;     // counts the resets: what is known of the handles holds until the next
    int32_t SlotCharSets[4] = {7, 7, 7, 7};  // the media layer's UTF-8 character set
    int32_t AntiAliasIndex = 0;  // the default kind: 1 smoothed, 0 plain
    std::string SystemFontName;
    std::vector<std::string> SlotFontNames = std::vector<std::string>(4);
    std::vector<int32_t> IconHandles;  // graph of icon n at entry n, 0 when none
    std::vector<int32_t> IconWidths = std::vector<int32_t>(kIconSlots), IconHeights = std::vector<int32_t>(kIconSlots);
    int32_t ScreenScalePercent = 100;  // 200: text is made at half resolution and drawn doubled
    int32_t TextCharCode = 65001;

    // Called at the title pass: the slot faces from the basic settings, the system face for the
    // game's language (the first installed of its candidates) and the language's character set
    // (the media layer makes the fonts of faces without its glyphs with a face that has them), the
    // media layer's default font, the render mode; the handles are reset.
    void SelectSystemFonts();
    // The handle of (slot, size in pixels, thickness, edge width 0..9, kind 0 plain, 1 smoothed, -1
    // the table's default), made on first use. A face that cannot make the font is reported and
    // replaced by the system face. Values out of range are held to the table's range.
    int32_t GetCachedFontHandle(int slot, int size, int thickness, int edge, int kind);
    // Deletes every font of the program (the media layer makes its default font again) and empties
    // the table's handles.
    void ResetFontCache();
    // Sets the requested face of slot 0..4 (recorded in the screen state): an empty or not installed
    // name gives the slot its basic-settings face, else the system face. True.
    bool SetFontSlotName(int slot, const std::string &name);
    // The face of the string command's text entry: slot 4's face when one is set, else the system face.
    std::string TextEntryFace() const;
    // (Re)loads the icons: from "BasicData/EncodedIconList.xxxxx" when the game has one (loose or in
    // an archive), else from the "icon???.png" and "icon????.png" files of "BasicData/". Missing
    // icon files are passed over without a report. The current folder is never changed.
    void LoadIconList();
    void ReleaseIcons();

    std::vector<int32_t> &HandlesOf(int slot, int edge, int kind) {
        return FontHandles[(slot * kEdgeWidths + edge) * kKinds + kind];
    }
};

FontTable &GetFontTable();

// The name of the icon list in "BasicData/".
constexpr const char *kIconListFileName = "EncodedIconList.xxxxx";
