// The face a font is made with when the text needs Japanese glyphs: a face that is not installed
// (the engine's defaults where the system has none of them) is replaced by an installed gothic face
// with the glyphs and the replacement is logged once; installed faces and the program's own faces
// stay; Latin text changes nothing; where no face has the glyphs the asked face stays. Natively the
// faces are Debian's font files registered with FreeType (IPAmj Mincho first, so that the gothic
// face is a choice, not the first listed); under wine64 they are the system's, the same files.
#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdChar.h"
#include "unit/GfxTestUtil.h"

#if !defined(_WIN32)
#include "Posix/MdFontPlatformPosix.h"
#endif

#include <gtest/gtest.h>

#include <string>

namespace {

using gfxtest::GfxTest;

constexpr const char *kMincho = "/usr/share/fonts/truetype/ipamj/ipamjm.ttf";
constexpr const char *kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class FontFaceChoiceTest : public GfxTest {
protected:
    void Register(std::initializer_list<const char *> files) {
#if !defined(_WIN32)
        ClearFontFilesPosix();
        for (const char *file : files) ASSERT_EQ(AddFontFilePosix(file), 0) << file;
#else
        (void)files;  // the system's fonts
#endif
    }
    void StartFonts(std::initializer_list<const char *> files = {kMincho, kDejaVuSans, kGothic}) {
        Start();
        ResetFontFaceChoiceState();
        Register(files);
        ASSERT_EQ(InitFontSystem(), 0);
    }
    void TearDown() override {
        TerminateFontSystem();
        ResetFontFaceChoiceState();
        GfxTest::TearDown();
    }
    static std::u16string FaceOf(int handle) {
        char16_t name[256] = {};
        QueryFontParams(name, nullptr, nullptr, handle, nullptr, nullptr, nullptr, nullptr);
        return name;
    }
    static int Make(const char *face) { return CreateFontToHandle(face, 16, 6, 0, CHAR_SET_INDEX_UTF8, -1, 0, -1); }
    static size_t Count(const std::string &text, const std::string &line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    LogCapture log;
};

TEST_F(FontFaceChoiceTest, FacesNotInstalledAreMadeWithAGothicFaceThatHasTheGlyphs) {
    StartFonts();
    struct Row {
        const char *face;  // null: the built-in default face, "ＭＳ ゴシック"
        const char *logged;
    } rows[] = {
        {"MS UI Gothic", "フォント \"MS UI Gothic\" がないため Shift-JIS の文字を持つ \"IPAGothic\" を使います"},
        {"Meiryo", "フォント \"Meiryo\" がないため Shift-JIS の文字を持つ \"IPAGothic\" を使います"},
        {nullptr, "フォント \"ＭＳ ゴシック\" がないため Shift-JIS の文字を持つ \"IPAGothic\" を使います"},
    };
    for (const Row &row : rows) {
        const char *name = row.face ? row.face : "(none)";
        const int first = Make(row.face);
        ASSERT_GE(first, 0) << name;
        EXPECT_EQ(FaceOf(first), u"IPAGothic") << name;
        // Made again (another size, after a reset of every font): the same face, logged once.
        ResetAllFonts();
        EXPECT_EQ(FaceOf(CreateFontToHandle(row.face, 30, 6, 34, CHAR_SET_INDEX_UTF8, -1, 0, -1)), u"IPAGothic") << name;
        EXPECT_EQ(Count(log.Bytes(), row.logged), 1u) << name;
    }
    // A vertical face keeps its mark.
    char16_t used[256];
    ChooseFontFace(u"@MS UI Gothic", used, 256);
    EXPECT_EQ(std::u16string(used), u"@IPAGothic");
}

TEST_F(FontFaceChoiceTest, InstalledFacesAndLatinTextKeepTheAskedFace) {
    StartFonts();
    // Faces installed under their own name: one with the glyphs, one of Latin script only (the
    // game's choice, as on any system).
    EXPECT_EQ(FaceOf(Make("IPAmjMincho")), u"IPAmjMincho");
    EXPECT_EQ(FaceOf(Make("DejaVu Sans")), u"DejaVu Sans");
    // Latin text: the face the engine asked for goes to the platform as it is.
    SetFontTextCharSet(CHAR_SET_INDEX_WINDOWS_1252);
    char16_t used[256];
    ChooseFontFace(u"MS UI Gothic", used, 256);
    EXPECT_EQ(std::u16string(used), u"MS UI Gothic");
    SetFontTextCharSet(CHAR_SET_INDEX_SHIFTJIS);
    ChooseFontFace(u"MS UI Gothic", used, 256);
    EXPECT_EQ(std::u16string(used), u"IPAGothic");
    EXPECT_FALSE(log.Contains("DejaVu Sans\" には")) << log.Bytes();
}

TEST_F(FontFaceChoiceTest, TheDefaultFontOfAMissingFaceIsMadeOnce) {
    StartFonts();
    ASSERT_EQ(SetDefaultFontFace("MS UI Gothic", -1), 0);
    const int made = EnsureDefaultFontHandle();
    ASSERT_GE(made, 0);
    EXPECT_EQ(FaceOf(DEFAULT_FONT_HANDLE), u"IPAGothic");
    // Each use of the default font compares its face with the chosen one, not the asked one.
    EXPECT_EQ(EnsureDefaultFontHandle(), made);
    EXPECT_GT(MeasureStringWidthDefaultFont("abc", 3, 0), 0);
    EXPECT_EQ(EnsureDefaultFontHandle(), made);
}

#if !defined(_WIN32)
// The faces a program registers between BeginFontRegistration and EndFontRegistration are its own:
// the first replacement of a face not installed when they have the glyphs.
TEST_F(FontFaceChoiceTest, TheProgramsOwnFacesComeFirst) {
    StartFonts({kMincho, kGothic});
    ASSERT_EQ(BeginFontRegistration(), 0);
    ASSERT_EQ(AddFontFilePosix(kDejaVuMono), 0);
    ASSERT_EQ(EndFontRegistration(), 0);
    EXPECT_EQ(EndFontRegistration(), -1) << "no registration is going on";
    // The own face has no glyphs: the replacement is the installed gothic face.
    EXPECT_EQ(FaceOf(Make("MS UI Gothic")), u"IPAGothic");
    // An own face with the glyphs is the first replacement, before the gothic face.
    ResetFontFaceChoiceState();
    Register({kGothic, kDejaVuSans});
    ASSERT_EQ(BeginFontRegistration(), 0);
    ASSERT_EQ(AddFontFilePosix(kMincho), 0);
    ASSERT_EQ(EndFontRegistration(), 0);
    ResetAllFonts();
    EXPECT_EQ(FaceOf(Make("MS UI Gothic")), u"IPAmjMincho");
}

// Without a face that has the glyphs, the asked face stays and nothing is logged.
TEST_F(FontFaceChoiceTest, NoFaceWithTheGlyphsKeepsTheAskedFace) {
    StartFonts({kDejaVuSans});
    char16_t used[256];
    ChooseFontFace(u"MS UI Gothic", used, 256);
    EXPECT_EQ(std::u16string(used), u"MS UI Gothic");
    EXPECT_FALSE(log.Contains("を使います"));
}
#endif

}  // namespace
