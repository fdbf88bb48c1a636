// Save section 2: the screen state. One walk over the fields serves the writer and the reader, so
// the two cannot drift apart; each group names the first format version that holds it, and a
// reader of an older file leaves the later groups at their defaults.
#include "data/ScreenState.h"

#include "data/Database.h"
#include "data/SaveStream.h"

#include <cstring>

namespace {

// Writes the groups of the stream's format version (the save writer's is the current one).
struct SectionWriter {
    SaveStream &s;
    bool Since(int version) { return s.formatVersion >= version; }
    // Every writer method returns true, so the && chains in the walk never stop early when saving.
    bool I32(const int &v) { s.WriteInt32(v); return true; }
    bool I16(const int16_t &v) { s.WriteInt16(v); return true; }
    bool U8(const uint8_t &v) { s.WriteByte(v); return true; }
    // The unnamed flag matters only to the reader; it is here so that the same call compiles for
    // both.
    bool Text16(const std::string &v, bool) { s.WriteText16(v); return true; }
    bool Text32(const std::string &v) { s.WriteString(v); return true; }
    bool Skipped32(int32_t v) { s.WriteInt32(v); return true; }
    bool SoundId(const int &id, int type) {
        // An id among the last ten entries of its type is saved as -3 (looked up by file name).
        int count = GetSystemDatabase().GetDatabaseDataCount(type);
        // With 50 entries, ids 40 to 49 are written as -3 and id 39 as itself.
        s.WriteInt32(id >= count - 10 ? -3 : id);
        return true;
    }
    template <class T> bool Count(const std::vector<T> &list) {
        s.WriteInt32(static_cast<int32_t>(list.size()));
        return true;
    }
};

// Reads the fields the file's version holds; false at the first one that does not fit.
struct SectionReader {
    SaveStream &s;
    bool Since(int version) { return s.formatVersion >= version; }
    // Reads into a temporary so that the field keeps its old value when the stream runs out.
    bool I32(int &v) {
        int32_t x;
        if (!s.ReadInt32(x)) return false;
        v = x;
        return true;
    }
    bool I16(int16_t &v) { return s.ReadInt16(v); }
    bool U8(uint8_t &v) { return s.ReadByte(v); }
    // The 2 here pairs with WriteText16 and the 4 below with WriteString; changing one side alone
    // would misalign every field after it.
    bool Text16(std::string &v, bool expand) { return s.ReadText(v, 2, expand); }
    bool Text32(std::string &v) { return s.ReadText(v, 4, false); }
    // Consumes the four bytes without storing them, so the session's own frame-skip level and
    // speed factor survive a load.
    bool Skipped32(int32_t) {
        int32_t x;
        return s.ReadInt32(x);
    }
    // A saved -3 is not turned back into an entry here; it arrives in the field as -3.
    bool SoundId(int &id, int) { return I32(id); }
    // A list grows to the saved count (bounded by the bytes left: every entry takes at least 4).
    template <class T> bool Count(std::vector<T> &list) {
        int32_t n;
        // The count is checked before the resize, so a damaged file cannot ask for a huge
        // allocation.
        if (!s.ReadInt32(n) || !s.CountFits(n, 4)) return false;
        // The list never shrinks: with five entries and a saved count of 3, the last two keep
        // their values.
        if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
        readCount = static_cast<size_t>(n);
        return true;
    }
    // Holds the count of the latest list only, so each list's entries must be walked before the
    // next Count call.
    size_t readCount = 0;
};

// Picks the loop bound by direction: the list's size when writing, the file's count when reading.
// Using the size for both would make a reader with five entries and a saved count of 3 take the
// next fields as list entries.
template <class L> size_t ListCount(const L &list, const SectionWriter &) { return list.size(); }
template <class L> size_t ListCount(const L &, const SectionReader &r) { return r.readCount; }

// S is const ScreenState for the writer and ScreenState for the reader. The order of the calls is
// the file layout, so existing fields must not be moved, and a new one belongs at the end behind a
// higher version test.
template <class S, class Io> bool WalkScreenState(S &st, Io &io) {
    bool ok = io.U8(st.statusBytes[0]) && io.U8(st.statusBytes[1]) && io.I32(st.playTime) && io.I32(st.spareInt) &&
              io.SoundId(st.currentBgmId, 1) && io.SoundId(st.currentBgsId, 2);
    if (!ok) return false;
    int32_t speedBits;
    float speed = st.frameSpeedFactor;
    // Copies the float's bit pattern rather than converting its value, which would turn 0.5 into
    // 0.
    std::memcpy(&speedBits, &speed, 4);
    if (!io.Skipped32(speedBits) || !io.Skipped32(st.frameSkipLevel)) return false;
    ok = io.I32(st.faceGraphic) && io.I32(st.messageWindowX) && io.I32(st.messageWindowY) &&
         io.I32(st.choiceWindowX) && io.I32(st.choiceWindowY);
    // Testing ok in the loop condition stops at the first failed read, and the later && chains
    // then skip their reads too.
    for (int i = 0; ok && i < 3; ++i) ok = io.I32(st.choiceSoundEffects[i]);
    ok = ok && io.I32(st.nextChoicePosition);
    // Writes all three current components, then the targets, then the starts.
    for (auto *tone : {&st.toneCurrent, &st.toneTarget, &st.toneStart})
        for (int i = 0; ok && i < 3; ++i) ok = io.I16((*tone)[i]);
    ok = ok && io.I16(st.toneFramesLeft) && io.I16(st.toneFramesTotal);
    for (int i = 0; ok && i < 3; ++i) ok = io.I16(st.flashColor[i]);
    ok = ok && io.I16(st.flashFramesLeft) && io.I16(st.flashFramesTotal) && io.I32(st.baseFontSize) &&
         io.I32(st.panoramaNumber) && io.I32(st.panoramaSpeedX) && io.I32(st.panoramaSpeedY) &&
         io.I32(st.fogNumber) && io.I32(st.fogSpeedX) && io.I32(st.fogSpeedY) && io.I32(st.fogDrawType) &&
         io.I32(st.fogOpacity) && io.U8(st.moveDuringEvents) && io.I16(st.playerShadow) &&
         io.I32(st.directionRepeatWaits[0]) && io.I32(st.directionRepeatWaits[1]) && io.I16(st.pauseCursorX) &&
         io.I16(st.pauseCursorY) && io.I16(st.keyboardTextX) && io.I16(st.keyboardTextY) &&
         io.I32(st.messageSpeed) && io.I32(st.pictureTextSpeed) && io.I32(st.messageWait) &&
         io.U8(st.choiceWindowShown);
    if (!ok) return false;
    // An unmet version ends the walk successfully. A version 97 file passes this test, supplies
    // scrollLock and stops at the next one, so the thresholds must stay in ascending order.
    if (!io.Since(96)) return true;
    if (!io.I32(st.scrollLock)) return false;
    if (!io.Since(98)) return true;
    if (!io.I32(st.textShadow) || !io.I32(st.mouseInputForMessages)) return false;
    if (!io.Since(100)) return true;
    if (!io.I32(st.transitionMaskId) || !io.I32(st.transitionMaskDuration) || !io.U8(st.transitionMaskFlag))
        return false;
    // The count has to come first, as it sizes the list that the loop then indexes.
    if (!io.Count(st.partyGraphics)) return false;
    for (size_t i = 0, n = ListCount(st.partyGraphics, io); i < n; ++i)
        if (!io.Text32(st.partyGraphics[i])) return false;
    if (!io.Count(st.followerShadows)) return false;
    for (size_t i = 0, n = ListCount(st.followerShadows, io); i < n; ++i)
        if (!io.I32(st.followerShadows[i])) return false;
    if (!io.I32(st.choiceCursorDrawMode) || !io.I32(st.panoramaParallaxDivisor) ||
        !io.I32(st.fogParallaxDivisor) || !io.I32(st.decideKeyRepeat) || !io.I32(st.cancelKeyRepeat))
        return false;
    if (!io.Since(101)) return true;
    // Keyboard and pad alternate per button: decide, cancel, sub.
    for (int i = 0; i < 3; ++i)
        if (!io.I32(st.keyConfig[i]) || !io.I32(st.keyConfig[i + 3])) return false;
    if (!io.Since(102)) return true;
    // Fields are placed by the version that introduced them, not by their position in the struct.
    if (!io.I16(st.followerSpacing)) return false;
    if (!io.Since(103)) return true;
    if (!io.Text16(st.messagePrefix, false) || !io.Text16(st.messageSuffix, false)) return false;
    if (!io.Since(104)) return true;
    if (!io.I32(st.elapsedFrames)) return false;
    if (!io.Since(106)) return true;
    for (int i = 0; i < 3; ++i)
        if (!io.I32(st.volumeCorrections[i])) return false;
    if (!io.Since(108)) return true;
    if (!io.Text16(st.playingBgmFile, false)) return false;
    for (int i = 0; i < 3; ++i)
        if (!io.I32(st.bgmValues[i])) return false;
    if (!io.Text16(st.playingBgsFile, false)) return false;
    for (int i = 0; i < 3; ++i)
        if (!io.I32(st.bgsValues[i])) return false;
    if (!io.Since(109)) return true;
    // The true flag applies to reading only, and must be passed per text: the sound file names
    // above use false.
    if (!io.Text16(st.panoramaFile, true) || !io.Text16(st.fogFile, true) || !io.U8(st.mousePointerShown))
        return false;
    if (!io.Since(110)) return true;
    if (!io.U8(st.followersShown)) return false;
    if (!io.Since(119)) return true;
    // The texts are stored in the order 0, 2, 1; sorting the indices would swap two of them in
    // existing saves.
    if (!io.Text16(st.spareTexts[0], true) || !io.Text16(st.spareTexts[2], true) ||
        !io.Text16(st.spareTexts[1], true))
        return false;
    if (!io.Since(121)) return true;
    if (!io.I32(st.characterYOffset)) return false;
    if (!io.Since(122)) return true;
    if (!io.I32(st.keyboardInputAntialiasing)) return false;
    if (!io.Since(124)) return true;
    if (!io.I32(st.moveRoutesWithoutWaiting)) return false;
    if (!io.Since(126)) return true;
    if (!io.I32(st.rubyFontSize)) return false;
    if (!io.Since(128)) return true;
    if (!io.I32(st.chipImageMode)) return false;
    if (!io.Since(129)) return true;
    if (!io.I32(st.crispNextPicture) || !io.I32(st.fontWeight)) return false;
    if (!io.Since(130)) return true;
    if (!io.I32(st.smoothMapZoom)) return false;
    if (!io.Since(131)) return true;
    if (!io.I32(st.mapTilesNotSaved)) return false;
    if (!io.Since(132)) return true;
    if (!io.I32(st.diagonalCorrections[0]) || !io.I32(st.diagonalCorrections[1]) ||
        !io.I32(st.playerCentreCorrections[0]) || !io.I32(st.playerCentreCorrections[1]))
        return false;
    if (!io.Since(134)) return true;
    if (!io.U8(st.hatDirectionInput)) return false;
    if (!io.Since(136)) return true;
    if (!io.U8(st.stickDirectionInput)) return false;
    if (!io.Since(137)) return true;
    // The active flag and modes are saved but the effect screen's handle is not; DrawScreenEffects
    // makes the graph again in pass 0.
    if (!io.I32(st.mapBeyondEdges) || !io.I32(st.effectsActive) || !io.I32(st.effectModes[0]) ||
        !io.I32(st.effectModes[1]))
        return false;
    // Two blocks: the targets and frames left, then the starts and the totals.
    for (int block = 0; block < 2; ++block) {
        // Each pass handles six integers per group, A before B, so both blocks together take 24.
        // The spare array is left out of the file.
        for (auto *g : {&st.effectA, &st.effectB}) {
            auto &colour = block == 0 ? g->colorTarget : g->colorStart;
            for (int i = 0; i < 3; ++i)
                if (!io.I32(colour[i])) return false;
            if (!io.I32(block == 0 ? g->blurTarget : g->blurStart) ||
                !io.I32(block == 0 ? g->colorFramesLeft : g->colorFramesTotal) ||
                !io.I32(block == 0 ? g->blurFramesLeft : g->blurFramesTotal))
                return false;
        }
    }
    if (!io.Since(138)) return true;
    // For a file older than this group, margins, language and title keep the values the state had
    // before the load.
    if (!io.I32(st.mapMaskUse) || !io.I32(st.choiceMarginX) || !io.I32(st.choiceMarginY) ||
        !io.I32(st.languageSetting) || !io.Text32(st.windowTitleOverride))
        return false;
    // Only the names are stored; fontOverrideNumbers is not part of the section.
    if (!io.Count(st.fontNames)) return false;
    for (size_t i = 0, n = ListCount(st.fontNames, io); i < n; ++i)
        if (!io.Text32(st.fontNames[i])) return false;
    return true;
}

} // namespace

// The stream's position and format version must be set before the call, since the walk relies on
// both.
bool WriteScreenStateSection(const ScreenState &state) {
    SectionWriter writer{GetSaveStream()};
    return WalkScreenState(state, writer);
}

// Fields are replaced as they are read, so after a false result the state is a mix of loaded and
// previous values.
bool ReadScreenStateSection(ScreenState &state) {
    SectionReader reader{GetSaveStream()};
    return WalkScreenState(state, reader);
}
