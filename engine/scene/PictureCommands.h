// The picture command (code 150: show, move and erase pictures over a range of numbers, and clear
// their delayed operations) and the effect command (code 290: effects on pictures, one character,
// the screen and the screen mask). Both run at once and never wait.
#pragma once

// Installs both handlers into the interpreter's dispatch and the picture source-name link.
void InstallPictureCommands();
