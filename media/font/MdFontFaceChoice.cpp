// The face a platform font is made with. A face that is not installed, or that has no fonts of the
// character set whose glyphs the text needs (Shift-JIS, UHC, Big5 or GBK), would leave the choice to
// the platform's matching, which may give a face without those glyphs: every such character would
// draw as the face's missing-glyph box. Such a face is replaced by an installed face that has them
// and the replacement is logged once. The program's own fonts (registered from the game's folders)
// are never replaced and are the first replacements. Where no face has the glyphs, or the text's
// character set is a Latin one that every face covers, the asked face is kept.
#include "MdFontInternal.h"
#include "MdFontPlatform.h"

#include "MdChar.h"
#include "MdLog.h"

#include <string>
#include <vector>

namespace {

// The face the platform layer makes a font with when none is named.
const char16_t kBuiltInFace[] = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";  // "ＭＳ ゴシック"

struct FaceChoice {
    std::u16string asked;
    int charSet;
    std::u16string used;
};

struct FaceChoiceState {
    int textCharSet = CHAR_SET_INDEX_SHIFTJIS;
    bool registering = false;
    std::vector<std::u16string> facesBefore;
    std::vector<std::u16string> ownFaces;
    std::vector<FaceChoice> choices;                                    // known answers, dropped at resets
    std::vector<std::pair<std::u16string, std::u16string>> logged;      // replacements logged this run
};

FaceChoiceState &State() {
    static FaceChoiceState state;
    return state;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Face names compare as the platform compares them: ASCII letters in either case.
bool SameFaceName(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool Contains(const std::vector<std::u16string> &list, const std::u16string &face) {
    for (const std::u16string &f : list)
        if (SameFaceName(f, face)) return true;
    return false;
}

bool NeedsGlyphsOf(int charSet) { return charSet >= CHAR_SET_INDEX_SHIFTJIS && charSet <= CHAR_SET_INDEX_GBK; }

// Whether a font of the face exists in the character set (-1: any).
bool Listed(const std::u16string &face, int charSet) {
    FONT_ENUM_REQUEST request = {};
    request.faceName = face.c_str();
    EnumFontFaceNames(&request, 1, charSet);
    return request.found != 0;
}

// The names the platform lists for a face (null: every face) with fonts in the character set (-1:
// any), in the platform's order: the fonts' family names, or their full names (a name that the
// platform only maps onto another face lists that face's full names).
std::vector<std::u16string> FacesOf(const char16_t *face, int charSet, bool families) {
    std::vector<std::u16string> faces;
    const int count = ListCharSetFaceNames(nullptr, 0, face, charSet, families);
    if (count <= 0) return faces;
    std::vector<char16_t[64]> names(static_cast<size_t>(count));
    const int listed = ListCharSetFaceNames(names.data(), count, face, charSet, families);
    for (int i = 0; i < listed; ++i) faces.emplace_back(names[size_t(i)]);
    return faces;
}

// Whether fonts of that very name are installed, not only a face the platform substitutes for it:
// one of the full names listed for it is the name, or the name and a style ("DejaVu Sans Bold").
bool InstalledAsItself(const std::u16string &face) {
    for (const std::u16string &full : FacesOf(face.c_str(), -1, false))
        if (SameFaceName(full.substr(0, face.size()), face) && (full.size() == face.size() || full[face.size()] == u' '))
            return true;
    return false;
}

// Gothic (sans-serif) faces first: the faces the engine asks for by default are gothic ones.
bool LooksSansSerif(const std::u16string &face) {
    std::u16string lower;
    for (char16_t c : face) lower += Lower(c);
    for (const char16_t *word : {u"gothic", u"sans", u"hei", u"gulim", u"dotum", u"meiryo", u"\u30B4\u30B7\u30C3\u30AF",
                                 u"\u9ED1"})
        if (lower.find(word) != std::u16string::npos) return true;
    return false;
}

// The installed face to use in place of one without the glyphs: the program's own faces of the
// character set, then gothic faces, then any; empty when no face has them.
std::u16string FindReplacement(int charSet) {
    const FaceChoiceState &s = State();
    for (const std::u16string &own : s.ownFaces)
        if (Listed(own, charSet)) return own;
    const std::vector<std::u16string> faces = FacesOf(nullptr, charSet, true);
    for (const std::u16string &face : faces)
        if (LooksSansSerif(face)) return face;
    return faces.empty() ? std::u16string() : faces.front();
}

const char16_t *CharSetName(int charSet) {
    switch (charSet) {
    case CHAR_SET_INDEX_SHIFTJIS: return u"Shift-JIS";
    case CHAR_SET_INDEX_UHC: return u"UHC";
    case CHAR_SET_INDEX_BIG5: return u"Big5";
    default: return u"GBK";
    }
}

void LogReplacement(const std::u16string &asked, const std::u16string &used, bool installed, int charSet) {
    FaceChoiceState &s = State();
    for (const auto &pair : s.logged)
        if (pair.first == asked && pair.second == used) return;
    s.logged.emplace_back(asked, used);
    if (installed)
        WriteLogFormatUtf16(u"フォント \"%s\" には %s の文字がないため \"%s\" を使います", asked.c_str(),
                            CharSetName(charSet), used.c_str());
    else
        WriteLogFormatUtf16(u"フォント \"%s\" がないため %s の文字を持つ \"%s\" を使います", asked.c_str(),
                            CharSetName(charSet), used.c_str());
}

// A face of the text's character set is kept, and so are the program's own faces and faces installed
// under their name (a face of other scripts is the game's choice, as on any system). A face that is
// not installed, or that the platform only substitutes by a face without fonts of the character set,
// is replaced.
std::u16string Choose(const std::u16string &face, int charSet) {
    if (!NeedsGlyphsOf(charSet)) return face;
    const bool vertical = !face.empty() && face[0] == u'@';
    const std::u16string asked = face.empty() ? std::u16string(kBuiltInFace) : face.substr(vertical ? 1 : 0);
    if (asked.empty() || Contains(State().ownFaces, asked) || Listed(asked, charSet) || InstalledAsItself(asked))
        return face;
    const std::u16string replacement = FindReplacement(charSet);
    if (replacement.empty()) return face;
    LogReplacement(asked, replacement, Listed(asked, -1), charSet);
    return (vertical ? u"@" : u"") + replacement;
}

}  // namespace

void ChooseFontFace(const char16_t *face, char16_t *used, size_t usedUnits) {
    if (!usedUnits) return;
    FaceChoiceState &s = State();
    const std::u16string asked = face ? std::u16string(face) : std::u16string();
    const FaceChoice *known = nullptr;
    for (const FaceChoice &c : s.choices)
        if (c.charSet == s.textCharSet && c.asked == asked) known = &c;
    if (!known) {
        s.choices.push_back({asked, s.textCharSet, Choose(asked, s.textCharSet)});
        known = &s.choices.back();
    }
    const size_t n = known->used.size() < usedUnits - 1 ? known->used.size() : usedUnits - 1;
    known->used.copy(used, n);
    used[n] = 0;
}

void ForgetFontFaceChoices() { State().choices.clear(); }

void ResetFontFaceChoiceState() { State() = FaceChoiceState(); }

int SetFontTextCharSet(int charSet) {
    State().textCharSet = charSet;
    return 0;
}

int GetFontTextCharSet() { return State().textCharSet; }

int BeginFontRegistration() {
    FaceChoiceState &s = State();
    s.facesBefore = FacesOf(nullptr, -1, true);
    s.registering = true;
    return 0;
}

int EndFontRegistration() {
    FaceChoiceState &s = State();
    if (!s.registering) return -1;
    s.registering = false;
    for (const std::u16string &face : FacesOf(nullptr, -1, true))
        if (!Contains(s.facesBefore, face) && !Contains(s.ownFaces, face)) s.ownFaces.push_back(face);
    s.facesBefore.clear();
    s.choices.clear();
    return 0;
}
