// The Windows services of the program's ends (app/ProgramEnd.h).
#pragma once

// Removes the process's private fonts with RemoveFontResourceEx and starts the program again for a
// restart with the shell's default verb.
void InstallWindowsProgramEnd();
