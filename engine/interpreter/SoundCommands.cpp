// The sound commands (see SoundCommands.h).
#include "interpreter/SoundCommands.h"

#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"

#include "data/DataText.h"
#include "data/VariableStore.h"
#include "sound/SoundManager.h"

#include <cstdint>

namespace {

// Runs the sound commands: the flags word is split into operation, kind and row source, the row is
// settled from that source, and the operation then goes to the sound manager. A row can also carry
// a special value that skips the operation or ends the command early. The voice command touches no
// sound and only reports an error.
enum SoundOperation : int { kPlay = 0, kLoad = 1, kRelease = 2, kUnloadAll = 3 };
enum RowSource : int { kRowInFlags = 0, kRowFromOperand = 1, kRowFromText = 2 };
constexpr int32_t kSkipRow = -2;
constexpr int32_t kTextNothingMore = -10;
// Indexes into the integer arguments, so each is present only when the count is greater than the
// index.
constexpr size_t kStartArgument = 4, kOptionArgument = 7;

}  // namespace

bool ExecSoundCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const uint32_t flags = static_cast<uint32_t>(CommandArg(c, 1));
    // Flags 0x521, for example, give operation 1 (load), kind 2 (SE), source 0 and row 5.
    const int operation = static_cast<int>(flags & 0xF);
    const int kind = static_cast<int>((flags >> 4) & 0xF);
    const int source = static_cast<int>((flags >> 24) & 0xF);
    const size_t count = c.intArgs.size();
    SoundManager &sound = GetSoundManager();

    // Sixteen bits give rows 0 to 65535, so the negative special rows can come only from the other
    // sources.
    int32_t row = source == kRowInFlags ? static_cast<int32_t>((flags >> 8) & 0xFFFF) : -1;
    const int32_t startMs = count > kStartArgument ? in.ReadInt(CommandArg(c, kStartArgument)) : 0;
    if (source == kRowFromOperand) {
        row = in.ReadInt(CommandArg(c, 3));
        if (operation == kRelease && row == -1) return true;
    } else if (source == kRowFromText) {
        const std::string text = DecodeControlCodesToText(in.ExpandText(c.stringArgs.empty() ? std::string() : c.stringArgs[0], true));
        const int32_t frames = in.ReadInt(CommandArg(c, 2));
        const int32_t volume = in.ReadInt(CommandArg(c, 5));
        const int32_t tempo = in.ReadInt(CommandArg(c, 6));
        // An SE passes 0 here; its option is read in the play case instead.
        const int32_t option = kind == kSoundSe ? 0 : in.ReadInt(CommandArg(c, kOptionArgument));
        // A volume or tempo of 0 stands for 100, so 0 itself can't be requested.
        row = sound.PrepareSoundFromText(kind, frames, option, volume == 0 ? 100 : volume, tempo == 0 ? 100 : tempo,
                                         startMs, text);
        // Leaves before the switch, whatever the operation is.
        if (row == kTextNothingMore) return true;
    }
    switch (operation) {
    case kPlay:
        if (row != kSkipRow) {
            const int32_t option =
                count > kOptionArgument && kind == kSoundSe ? in.ReadInt(CommandArg(c, kOptionArgument)) : 0;
            // The delay or fade is read only when the play really happens.
            sound.PlayDbSound(kind, row, in.ReadInt(CommandArg(c, 2)), startMs, option);
        }
        break;
    case kLoad:
        if (row != kSkipRow) sound.LoadDbSound(kind, row);
        break;
    case kRelease: sound.ReleaseDbSound(kind, row); break;
    case kUnloadAll: sound.UnloadSounds(false); break;
    default: break;
    }
    return true;
}

bool ExecVoiceCommand(EventInterpreter &) {
    ReportInterpreterError(
        DataMessageText("【合成音声】＜エラー＞ KIRO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
        DataMessageText("この処理は実行されません。"), FormatExecutionLocation());
    return true;
}
