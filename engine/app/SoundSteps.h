// The game's sound manager at its places in the program's sequence: the start-up selects the
// volume curve; each title pass stops every sound (three updates) and builds a new manager with
// "SEandBGM" of "Game.ini" and the tick step; the frame updates it; a map change unloads what is
// not playing; leaving the scene stops the MIDI player and the effects and unloads everything; a
// loaded game plays its saved music with a 20-frame fade; the end deletes every sound.
#pragma once

struct SubsystemSteps;

// Sets the sound entries of the table.
void InstallSoundSteps(SubsystemSteps &steps);
