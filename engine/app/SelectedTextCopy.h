// F2's copy of the selected text to the clipboard: the choice under the choice window's cursor, or
// else the topmost visible string picture under the mouse.
#pragma once

#include <string>

// The text F2 copies: the current choice when a choice list is open, else the text of the last
// string picture of the list that the mouse is over and that is drawn at an opacity of 1 or more;
// embedded code blocks removed (twice, as a removal can leave a block behind). Empty when there is
// none.
std::string SelectedTextForClipboard();

// When "Game.ini" has SelectedText_to_ClipBoard_F2 and ClipBoard_Use at 1 or more: puts the
// selected text on the clipboard. Without a selected text the clipboard is left as it is.
void CopySelectedTextToClipboard();
