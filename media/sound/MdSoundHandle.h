// Sound handles: "Sound" (type 3, SOUND_HANDLE_DATA), "SoftSound" (type 4, SOFT_SOUND_DATA) and
// "Music" (type 5, MUSIC_HANDLE_DATA) of the handle manager (MdHandle.h). Creation, the output
// buffers of a handle, duplication, the play query, the stop, and the callbacks that the sound
// system's start registers with the handle manager (initialise, delete, dump, and the filters of
// the deletions by type).
//
// Every operation returns -1 while the sound system is not started or the output does not run,
// and for a handle that does not validate; before it uses a handle it finishes the handle's
// pending asynchronous load (the forms with an `asynchronous` flag skip that, since they run
// inside that very load). Failures are logged.
//
// Locks, all recursive: the "Sound" and "SoftSound" handle-type locks, and in g_SoundSystem the
// 3-D handle, 3-D list, playing-list and stream-list locks and the own-mix lock. Where two are held
// the type lock comes first; the own-mix lock is the innermost.
#pragma once

#include <cstdint>

#include "MdSoundRecords.h"

// The sound system is started and its output runs.
int IsSoundFrontAvailable();

// The record of a valid "Sound" handle (its pending load finished unless `asynchronous`), or NULL.
SOUND_HANDLE_DATA *GetSoundHandleData(int handle, int asynchronous);

// A new handle without buffers; a 3-D one joins the list of 3-D handles.
int CreateSoundHandle(int is3D, int keepOnDeleteAll, int asynchronous);
// Makes the output buffers of a handle (the loaders' step). kind 0 (memory sound): `count` buffers
// (at most 10, at least 1), the first new (or, with a source handle, duplicated from the source's
// first) and the rest duplicated from it; with a source handle the size and format are the
// source's. kind 1 (stream sound): one buffer, and the handle joins the stream list. -1 when the
// first buffer cannot be made (those made are released).
int CreateSoundHandleBuffers(const SOUND_WAVE_FORMAT *format, uint32_t size, int kind, int count, int handle,
                             int sourceHandle, int asynchronous);
// Copies a memory sound's wave data into every buffer; -1 with its log line when a buffer cannot be
// locked or unlocked.
int CopyWaveDataToBuffers(SOUND_HANDLE_DATA *record);
// A new memory sound sharing the wave data of `handle` (a memory sound), with min(bufferCount, 10)
// buffers (1 for a 3-D sound) holding a copy of the data. The new handle or -1.
int DuplicateSoundHandle(int handle, int bufferCount);
// Deletes every "Sound" handle not loaded with the keep flag. 0; -1 when not started.
int DeleteAllSoundHandles();
// 1 playing, 0 not, -1 bad handle. A buffer paused by deactivation counts as it was when paused.
int IsSoundHandlePlaying(int handle);
// mode 0: stops every buffer now and clears the pause flags; mode 1: every playing buffer plays
// to its end without its loop. 0, -1 for a bad handle or a buffer whose play state cannot be had.
int StopSoundHandle(int handle, int mode);

// "Music" handles: the MIDI back end's play state (-1 bad handle) and the stop.
int IsMusicHandlePlaying(int handle);
int StopMusicHandle(int handle);
// The layer's end: stops its current music piece; none is ever started, so 0.
int StopMusic();

// ---- Callbacks of the handle manager -----------------------------------------------------------

int InitSoundHandle(HANDLE_RECORD *record);
int InitMusicHandle(HANDLE_RECORD *record);
// "Handle:0x%08x Type:Stream ..." or "... Type:Normal ... Samples:%d" to the log.
int DumpSoundHandle(HANDLE_RECORD *record);
// Stops the handle, takes it off every list, releases its buffers and gives back its wave data.
// 1 keeps the record (a stream whose buffer others still use), else 0.
int SoundDeleteCallback(HANDLE_RECORD *record);
// A player frees its ring and buffer and leaves the player list; a soft sound frees its samples.
int SoftSoundDeleteCallback(HANDLE_RECORD *record);
// Stops the music, releases its MIDI object and wipes its MIDI data before freeing it; -1 when the
// MIDI object could not be released (the data is wiped and freed all the same).
int MusicDeleteCallback(HANDLE_RECORD *record);
// Filters of DeleteHandlesOfType (0 selects a record): handles without the keep flag; soft sounds;
// soft-sound players.
int SoundKeepFilter(HANDLE_RECORD *record);
int SoftSoundDataFilter(HANDLE_RECORD *record);
int SoftSoundPlayerFilter(HANDLE_RECORD *record);
