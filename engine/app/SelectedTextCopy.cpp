/*
 * Finds the text the player is pointing at and puts it on the clipboard. An in-range choice comes
 * first, and the pictures are searched only without one; the code blocks are then stripped before
 * the copy.
 */
#include "app/SelectedTextCopy.h"

#include "app/Clipboard.h"
#include "app/GameIni.h"
#include "data/SceneControl.h"
#include "scene/PictureList.h"
#include "text/EngineText.h"

#include <iterator>
#include <vector>

namespace {

constexpr int kMouseOverProperty = 8;

std::string SelectedSourceText() {
    const SceneControl &control = GetSceneControl();
    const int choice = control.choiceCursorPosition;
    if (choice >= 0 && choice < static_cast<int>(std::size(control.choiceTexts)))
        return control.choiceTexts[choice];
    std::vector<Picture> &pictures = GetPictureList().pictures;
    // Walks the list from its end, so of several overlapping string pictures the last one in the
    // list wins.
    for (auto p = pictures.rbegin(); p != pictures.rend(); ++p)
        if (p->IsString && p->GetPictureProperty(kMouseOverProperty) >= 1 && p->DrawnOpacity >= 1)
            return p->Text.SourceText;
    return std::string();
}

}  // namespace

std::string SelectedTextForClipboard() { return StripCodeBlocks(StripCodeBlocks(SelectedSourceText())); }

void CopySelectedTextToClipboard() {
    if (GetGameIniSettings().selectedTextToClipBoardF2 < 1 || GetGameIniSettings().clipBoardUse < 1) return;
    const std::string text = SelectedTextForClipboard();
    if (!text.empty()) SetClipboardText(text);
}
