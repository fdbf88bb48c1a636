// The fonts' and text's wiring (see TextSceneWiring.h).
#include "app/TextSceneWiring.h"

#include "app/Clipboard.h"
#include "app/GameIni.h"
#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/ChoiceWindow.h"
#include "scene/FontTable.h"
#include "scene/MessageCommands.h"
#include "scene/MessageWindow.h"
#include "text/EngineText.h"

namespace {

// The game scene's two windows, made at the first title pass (their images need the graphics) and
// kept for the rest of the run: they are never destroyed, so no graph is released after the media
// layer has ended (its end frees them).
MessageWindow *g_messageWindow = nullptr;
ChoiceWindow *g_choiceWindow = nullptr;

MessageWindow &Message() {
    if (!g_messageWindow) g_messageWindow = new MessageWindow(MediaWindowGraphics(), MediaTextCanvas());
    return *g_messageWindow;
}
ChoiceWindow &Choice() {
    if (!g_choiceWindow) g_choiceWindow = new ChoiceWindow(MediaWindowGraphics(), MediaTextCanvas());
    return *g_choiceWindow;
}

void CloseMessageWindows() {
    if (g_messageWindow) g_messageWindow->Close();
    if (g_choiceWindow) g_choiceWindow->Close();
}

// The started message's text, without its code blocks, on the clipboard when "Game.ini" asks
// for it; a clipboard that refuses it is passed over.
void CopyMessageText(const std::string &text) {
    const GameIniSettings &ini = GetGameIniSettings();
    if (ini.mainTextToClipBoard >= 1 && ini.clipBoardUse >= 1) SetClipboardText(StripCodeBlocks(text));
}

}  // namespace

void InstallTextScene() {
    SubsystemSteps &s = g_SubsystemSteps;
    s.selectSystemFonts = [] { GetFontTable().SelectSystemFonts(); };
    s.loadIconList = [] { GetFontTable().LoadIconList(); };
    s.updateChoiceWindow = [] { Choice().Update(ReadWindowInput()); };
    s.updateMessageWindow = [] { Message().Update(ReadWindowInput()); };
    s.drawMessageWindow = [] { Message().Draw(); };
    s.drawChoiceWindow = [] { Choice().Draw(); };
    s.closeChoiceWindow = [] { Choice().Close(); };
    s.reloadChoiceWindowImages = [] {
        if (g_choiceWindow) g_choiceWindow->LoadImages(); else Choice();
    };
    s.closeMessageWindowAndReloadSkin = [] {
        Message().Close();
        Message().LoadSkin();
    };
    s.reloadMessageWindowSkin = [] {
        if (g_messageWindow) g_messageWindow->LoadSkin(); else Message();
    };
    s.closeMessageWindows = CloseMessageWindows;

    InterpreterLinks &links = GetInterpreterLinks();
    links.textEntryFontFace = [] { return GetFontTable().TextEntryFace(); };
    links.fontRenderMode = [] { return GetGameSettings().FontRenderMode(); };
    links.closeMessageWindows = CloseMessageWindows;

    InstallMessageCommands();
    SetMessageTextCopy(CopyMessageText);
}
