// The Windows half of the MIDI player binding (see sound/MidiPlayerDll.h).
#pragma once

// Loads "GuruGuruSMF4.dll" from the folder of programPath (a full path of a file) and binds its
// entry points: 0 loaded (now or before), 1 failed. LoadMidiPlayerDll passes the executable's path.
int LoadMidiPlayerDllBeside(const wchar_t *programPath);
