// What the interpreter needs from the program and from the parts above it or not built yet, in
// one place. The program fills the first group; each later part fills its own entries (or replaces
// the entry by a direct call and removes it). A null entry stands in as described at the entry:
// there is no map, no character, no window and no picture, so every lookup answers "none".
#pragma once

#include "data/EventCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class EventInterpreter;

// A character of the map as the interpreter's commands see it (the player, a follower or a map
// event). Map I and Map II implement it on their characters.
class InterpreterCharacter {
public:
    virtual ~InterpreterCharacter() = default;
    // The map event's ID, or -1 for the player and the followers.
    virtual int MapEventId() const = 0;
    // A forced move route is still running.
    virtual bool RunsForcedMoveRoute() const = 0;
    // A map event selects its active page again.
    virtual void Refresh() = 0;
    // Installs the route as the forced route and processes it once.
    virtual void ForceMoveRoute(const MoveRoute &route) = 0;
    // Processes the forced route once more.
    virtual void ProcessMoveRoute() = 0;
};

struct InterpreterLinks {
    // ---- The program ---------------------------------------------------------------------------
    // The tick step S (1/60-second ticks per frame); null: 1.
    int (*tickStep)() = nullptr;
    // The microsecond clock and the current frame's start on it; null: 0.
    uint64_t (*nowMicroseconds)() = nullptr;
    uint64_t (*frameStartMicroseconds)() = nullptr;
    // The escape key was newly pressed in this frame's input poll; null: never.
    bool (*escapePressed)() = nullptr;
    // Ends the program (the game-end command); null: the command only ends its event.
    void (*shutdownGame)() = nullptr;
    // One turn of the window's message pump, a timed wait that keeps it turning, and a text in
    // the window title (the common-event compiler's notice); null: none, no wait, nowhere.
    void (*pumpMessages)() = nullptr;
    void (*waitMilliseconds)(int milliseconds) = nullptr;
    void (*showWindowTitle)(const std::string &utf8Title) = nullptr;
    // The strict test that keeps a path of an event command inside the game folder; null: every
    // path passes.
    bool (*isSafeGamePath)(const std::string &path) = nullptr;

    // ---- The test-play debug window (app/DebugWindow.cpp fills them) ------------------------------
    // Whether it is open, its kept text (lines in the current language's code page, each ending
    // in CR LF) appended to or emptied, and its refresh request; null: the window is closed.
    bool (*debugWindowOpen)() = nullptr;
    void (*appendDebugText)(const std::string &localeText) = nullptr;
    void (*clearDebugText)() = nullptr;
    void (*requestDebugWindowRefresh)() = nullptr;

    // ---- Map I and Map II (the map state, its events, the player and followers) -----------------
    // The map's refresh request (set before each dispatch) and MapState::RefreshEvents, which
    // refreshes the events when it is set and clears it; null: no map, nothing to refresh.
    void (*requestEventRefresh)() = nullptr;
    void (*refreshEventsIfRequested)() = nullptr;
    // The first map event whose start is pending and which is not being erased: unless it starts
    // automatically its request is cleared and it is locked; its active page's list is copied into
    // `commands`. False when there is none; null: none.
    bool (*takePendingMapEvent)(CommandList &commands, int32_t &eventId) = nullptr;
    // Unlocks the map event when it is on the current map (true); null: not on the map.
    bool (*unlockMapEvent)(int32_t eventId) = nullptr;
    // The player (-2), follower 0..4 (-3..-7) or map event (0 and up) of the current map; null or
    // a null result: none.
    InterpreterCharacter *(*findCharacter)(int32_t id) = nullptr;
    // Starts erasing a map event of the current map over the frames given; false when it is not
    // there. Null: no event is there.
    bool (*eraseMapEvent)(int32_t eventId, int32_t frames) = nullptr;
    // The player, a follower or a map event still runs a forced move route; null: none does.
    bool (*anyForcedMoveRunning)() = nullptr;
    // Clears the forced-move flag of the player, the followers and every map event.
    void (*clearForcedMoves)() = nullptr;
    // The map still scrolls; null: it does not.
    bool (*mapScrolling)() = nullptr;
    // The ID of the current map's event of that name; -1 (and null) when none has it.
    int32_t (*mapEventIdFromName)(const std::string &name) = nullptr;
    // The name of the current map's last event with that ID; false (and null) when none has it.
    bool (*mapEventNameFromId)(int32_t id, std::string &name) = nullptr;
    // Image file name `index` (0..31) of the current map's tile set; false (and null) when none.
    bool (*tileImageFileName)(int32_t index, std::string &name) = nullptr;
    // What the current map's first event with that ID shows: its tile number (-1 for an image
    // file), its image file name and its overlay image names; false (and null) when none has it.
    bool (*mapEventImageFiles)(int32_t id, int32_t &tile, std::string &file, std::vector<std::string> &overlays) = nullptr;
    // A copy of a map event's page (page 0 and up) or of its active page (a negative page; an
    // active page without commands gives a single end command), when the event is on the current
    // map and the page is below its page count; false otherwise. Null: no map event is there.
    bool (*copyMapEventPage)(int32_t eventId, int32_t page, CommandList &commands) = nullptr;
    // Game_Event::RequestStart of a map event on the current map whose page count is above the
    // page given; false when there is no such event or page. Null: no map event is there.
    bool (*requestMapEventStart)(int32_t eventId, int32_t page) = nullptr;

    // ---- Text and windows --------------------------------------------------------------------
    // Closes the message window and the choice window (the main event is stopped).
    void (*closeMessageWindows)() = nullptr;
    // The face of the string command's text entry: the screen state's font name when one is set
    // and enabled, else the font table's default face; null: the face is left as it is.
    std::string (*textEntryFontFace)() = nullptr;
    // The basic settings' font-render mode (0 plain, 1 and 2 smoothed); null: 0.
    int (*fontRenderMode)() = nullptr;

    // ---- Pictures II ---------------------------------------------------------------------------
    // The file name or text that picture n shows; null: "<<NotFound>>".
    std::string (*pictureSourceName)(int32_t picture) = nullptr;

    // ---- Sound ---------------------------------------------------------------------------------
    // The total length in milliseconds of a sound file, loaded into a sound handle that is released
    // again; -1 (and null) when it cannot be loaded.
    int32_t (*soundFileMilliseconds)(const std::string &file) = nullptr;

    // ---- Fonts -------------------------------------------------------------------------------------
    // SetDefaultFontType: the media layer's default font type, which the text entry is drawn with
    // (0, 34, 1 or 35 by the screen state's text-entry font mode); null: the font type is left.
    void (*setTextEntryFontType)(int fontType) = nullptr;
};

InterpreterLinks &GetInterpreterLinks();

// The picture source name, "<<NotFound>>" without pictures.
std::string GetPictureSourceName(int32_t picture);
