// The Windows services of the file commands (app/FileCommands.h).
#pragma once

// Opens the download command's browser URLs with the shell.
void InstallWindowsFileCommandServices();
