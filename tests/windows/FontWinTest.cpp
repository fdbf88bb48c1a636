// The GDI half of the font system under wine64, with fonts from Debian (DejaVu Sans, IPAGothic,
// IPAmj Mincho) copied into a generated game's data folder and registered for the process as the
// start-up does: the supersampled font's creation size and metrics, kerning at S = 16, the face
// listing without vertical "@" faces, a variant glyph through Uniscribe, and Japanese text drawn
// in the software screen, in the window and in an error panel.
#include <windows.h>

#include <gtest/gtest.h>

#include "GameWriter.h"
#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdFontPlatform.h"
#include "MdGfx.h"
#include "MdGfxServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "Windows/MdWindowWin.h"
#include "app/ErrorReporter.h"
#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"
#include "unit/LogCapture.h"
#include "unit/TempFolder.h"
#include "windows/PrefixFontLink.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace file_FontWinTest {

namespace {

const char *const kFontFiles[] = {
    "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "Z:/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "Z:/usr/share/fonts/truetype/ipamj/ipamjm.ttf",
};

// One generated game for the whole run, its fonts registered for the process.
class FontGame {
public:
    FontGame() {
        std::filesystem::create_directories(folder_ / "Data/BasicData");
        const std::vector<uint8_t> dat = zvtools::BuildGameDat(GameSettings());
        std::ofstream(folder_ / "Data/BasicData/Game.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(dat.data()), std::streamsize(dat.size()));
        for (const char *file : kFontFiles) {
            const std::filesystem::path source(file);
            std::error_code ec;
            std::filesystem::copy_file(source, folder_ / "Data" / source.filename(), ec);
        }
        for (const auto &entry : std::filesystem::directory_iterator(folder_ / "Data")) {
            const auto ext = entry.path().extension().wstring();
            if (ext == L".ttf" || ext == L".ttc")
                registered_ += AddFontResourceExW(entry.path().wstring().c_str(), FR_PRIVATE, nullptr) > 0;
        }
    }
    int Registered() const { return registered_; }

private:
    TempFolder folder_;
    int registered_ = 0;
};

FontGame &Game() {
    static FontGame game;
    return game;
}

// GDI's own answer for a font of this height: the text metrics and the kerning pairs.
struct GdiFont {
    TEXTMETRICW tm = {};
    std::vector<KERNINGPAIR> pairs;
    GdiFont(const wchar_t *face, int height) {
        HFONT font = CreateFontW(height, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                                 FIXED_PITCH, face);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        GetTextMetricsW(dc, &tm);
        pairs.resize(GetKerningPairsW(dc, 0, nullptr));
        if (!pairs.empty()) GetKerningPairsW(dc, DWORD(pairs.size()), pairs.data());
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(font);
    }
};

class FontWin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Game().Registered(), 3);
        // A window an earlier test destroyed leaves the flag set, and no GDI font is made while it
        // is (as in a program whose window is gone); these tests run without a window.
        g_MainWindow.destroyed = 0;
        ASSERT_EQ(InitFontSystem(), 0);
    }
    void TearDown() override { TerminateFontSystem(); }
    LogCapture log;
};

TEST_F(FontWin, SupersampledFontIsMadeFourTimesAsLarge) {
    const int h = CreateFontToHandle("DejaVu Sans", 20, 6, MD_FONTTYPE_ANTIALIASING_4X4, -1, -1, 0, -1);
    ASSERT_GE(h, 0);
    const FONT_HANDLE_DATA *f = GetFontHandleData(h);
    // The first font is made at 80; its leading makes the second one larger.
    const GdiFont first(L"DejaVu Sans", 80);
    int extra = 0;
    ASSERT_EQ(ComputeFontHeightCorrection(80, first.tm.tmInternalLeading + first.tm.tmExternalLeading,
                                          first.tm.tmHeight, &extra),
              1);
    const GdiFont second(L"DejaVu Sans", 80 + extra);
    EXPECT_EQ(f->heightExtra, (second.tm.tmHeight - first.tm.tmHeight) / 4);
    EXPECT_EQ(f->baseLine, second.tm.tmAscent / 4 + (second.tm.tmAscent % 4 >= 2 ? 1 : 0));
    EXPECT_EQ(f->height, (second.tm.tmHeight / 4 + 1 + 1) / 2 * 2);  // even after the cache set-up
    EXPECT_GE(f->maxWidth, second.tm.tmMaxCharWidth / 4 + 4);
    EXPECT_STREQ(reinterpret_cast<const wchar_t *>(f->fontName), L"DejaVu Sans");
}

TEST_F(FontWin, KerningPairsAtSixteenTimesTheSize) {
    const int h = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_ANTIALIASING_16X16, -1, -1, 0, -1);
    ASSERT_GE(h, 0);
    const FONT_HANDLE_DATA *f = GetFontHandleData(h);
    ASSERT_GT(f->kerningPairCount, 0u) << "DejaVu Sans has a legacy 'kern' table";
    const GdiFont first(L"DejaVu Sans", 256);
    int extra = 0;
    ComputeFontHeightCorrection(256, first.tm.tmInternalLeading + first.tm.tmExternalLeading, first.tm.tmHeight,
                                &extra);
    const GdiFont gdi(L"DejaVu Sans", 256 + extra);
    ASSERT_EQ(gdi.pairs.size(), f->kerningPairCount);
    int checked = 0;
    for (const KERNINGPAIR &p : gdi.pairs) {
        if (p.wFirst != L'A' || p.wSecond != L'V') continue;
        for (uint32_t i = 0; i < f->kerningPairCount; ++i)
            if (f->kerningPairs[i].first == 'A' && f->kerningPairs[i].second == 'V') {
                EXPECT_EQ(f->kerningPairs[i].amount, (p.iKernAmount + 4) / 16);
                ++checked;
                break;
            }
    }
    EXPECT_EQ(checked, 1);
    // The strongest pair narrows its two characters.
    const FONT_KERNING_PAIR *strongest = &f->kerningPairs[0];
    for (uint32_t i = 0; i < f->kerningPairCount; ++i)
        if (f->kerningPairs[i].amount < strongest->amount && f->kerningPairs[i].first < 0x80 &&
            f->kerningPairs[i].second < 0x80)
            strongest = &f->kerningPairs[i];
    ASSERT_LT(strongest->amount, 0);
    const char16_t pair[3] = {char16_t(strongest->first), char16_t(strongest->second), 0};
    const int a = MeasureStringWidthW(pair, 1, -1, h, 0), b = MeasureStringWidthW(pair + 1, 1, -1, h, 0);
    EXPECT_EQ(MeasureStringWidthW(pair, 2, -1, h, 0), a + b + strongest->amount);
}

TEST_F(FontWin, FaceListingHasNoVerticalFaces) {
    char16_t names[16][64] = {};
    const int listed = EnumCharSetFaceNamesW(names, 16, u"IPAGothic", 1);
    EXPECT_GE(listed, 1);
    for (int i = 0; i < listed; ++i) EXPECT_NE(names[i][0], u'@');
    EXPECT_EQ(EnumCharSetFaceNamesW(nullptr, 0, u"IPAGothic", 1), listed);
    EXPECT_EQ(EnumCharSetFaceNamesW(nullptr, 0, u"@IPAGothic", 1), 0);
    EXPECT_EQ(IsFontFaceInstalled("IPAGothic", -1), 1);
    EXPECT_EQ(IsFontFaceInstalled("No Such Face Here", -1), 0);
    // A face missing from the asked character set leaves the font with character set 0.
    const int h = CreateFontToHandle("DejaVu Sans", 16, 6, 0, -1, -1, 0, -1);
    int charSet = -1;
    QueryFontParams(nullptr, nullptr, nullptr, h, nullptr, &charSet, nullptr, nullptr);
    EXPECT_GE(charSet, 0);
}

// 葛 with the selector U+E0102 has its own glyph in IPAmj Mincho (cmap format 14).
TEST_F(FontWin, VariationSelectorGlyphThroughUniscribe) {
    const int h = CreateFontToHandle("IPAmjMincho", 48, 6, 0, 1, -1, 0, -1);
    ASSERT_GE(h, 0);
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    const int width = MeasureStringWidthW(u"\u845B\U000E0102", 3, -1, h, 0);
    const FONT_GLYPH *base = LookUpGlyph(f, 0x845B, 0);
    ASSERT_NE(base, nullptr);
    const FONT_GLYPH *variant = LookUpGlyph(f, 0x845B, 0xE0102);
    if (!variant) {
        // Wine's Uniscribe does not read cmap format 14: ScriptShape refuses the sequence, the
        // failure is logged and the character is skipped. The native FreeType twin draws the
        // variant (FontTest.VariationSelectorGlyphOfIpamjMincho). Windows itself must give it.
        EXPECT_TRUE(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr);
        EXPECT_TRUE(log.Contains("Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました"));
        EXPECT_EQ(width, 0);
        RecordProperty("ivs_limit", "Wine's ScriptShape fails on U+845B U+E0102");
        return;
    }
    EXPECT_GT(width, 0);
    const int side = f->maxWidth;
    const uint8_t *a = f->memCache + size_t(variant->cellRow) * side * f->memCachePitch;
    const uint8_t *b = f->memCache + size_t(base->cellRow) * side * f->memCachePitch;
    EXPECT_NE(std::memcmp(a, b, size_t(side) * f->memCachePitch), 0);
}

// Japanese text in the software screen and in the window, and an error panel's text.
TEST(FontWinDrawing, JapaneseTextInTheScreenTheWindowAndThePanel) {
    ASSERT_EQ(Game().Registered(), 3);
    ASSERT_EQ(FaceLinkedToIpaGothic(), L"") << "the Wine prefix links this face to IPA Gothic, as no user's does";
    LogCapture log;
    InstallGraphicsServices();
    InstallFontServices();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
    ASSERT_EQ(SetWaitVSync(0), 0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    DrawBoxShape(0, 0, 640, 480, PackScreenColor(0, 0, 0), 1);
    const int h = CreateFontToHandle("IPAGothic", 32, 6, MD_FONTTYPE_ANTIALIASING_EDGE, 1, 2, 0, -1);
    ASSERT_GE(h, 0);
    EXPECT_GT(DrawStringWithFontW(20, 20, u"日本語のテキスト", -1, PackScreenColor(255, 255, 255), h,
                                  PackScreenColor(0, 0, 255), 0),
              200);
    // The error panel's font and a line of its text, through the program's steps.
    PrepareErrorScreenFont();
    ASSERT_NE(g_SubsystemSteps.drawDefaultFontText, nullptr);
    g_SubsystemSteps.drawDefaultFontText(10, 200, "エラー：ファイルが見つかりません", PackScreenColor(255, 255, 255));
    EXPECT_GT(g_SubsystemSteps.measureDefaultFontText("エラー", 9), 0);
    // The panel's face ("Meiryo", which Wine lacks) is made with a face that has the glyphs: a
    // Japanese glyph is no missing-glyph box (the private-use U+E000 draws the face's box).
    const char *const kPanelGlyphs[] = {"エ", "見", "\xEE\x80\x80"};
    for (int i = 0; i < 3; ++i) g_SubsystemSteps.drawDefaultFontText(10 + 40 * i, 300, kPanelGlyphs[i], PackScreenColor(255, 255, 255));
    ASSERT_EQ(FlipScreenForWindow(), 0);
    HWND window = static_cast<HWND>(QueryMainWindowHandle());
    HDC dc = GetDC(window);
    int text = 0, edge = 0, panel = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 280; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            text += GetRValue(c) > 200 && GetGValue(c) > 200;
            edge += GetBValue(c) > 200 && GetRValue(c) < 60;
        }
    for (int y = 200; y < 216; ++y)
        for (int x = 10; x < 200; ++x) panel += GetRValue(GetPixel(dc, x, y)) > 128;
    std::vector<bool> cells[3];
    for (int i = 0; i < 3; ++i)
        for (int y = 300; y < 330; ++y)
            for (int x = 10 + 40 * i; x < 40 + 40 * i; ++x) cells[i].push_back(GetRValue(GetPixel(dc, x, y)) > 128);
    ReleaseDC(window, dc);
    for (int i = 0; i < 2; ++i) {
        int ink = 0, differing = 0;
        for (size_t p = 0; p < cells[i].size(); ++p) ink += cells[i][p], differing += cells[i][p] != cells[2][p];
        EXPECT_GT(ink, 10) << kPanelGlyphs[i];
        EXPECT_GT(differing, 10) << kPanelGlyphs[i] << " is the missing-glyph box";
    }
    EXPECT_GT(text, 200);
    EXPECT_GT(edge, 100);
    EXPECT_GT(panel, 50);
    EndMediaLibrary();
}

}  // namespace

} // namespace file_FontWinTest
