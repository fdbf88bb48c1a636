// The scene control: the engine-wide run state that is not saved. The main loop switches on the
// scene mode; a reset or a load sets the abort byte; the screen transition (the captured screen,
// a plain fade or a mask blend, its timers) and its mask image, the mouse clip, the interpreters
// that wait for the message and choice windows and the live values behind several system values
// live here. One global record lives for the process and is replaced by a new one at every title
// pass; the main loop, the frame, the interpreter, the windows, the map and the sound manager read
// and write its fields directly. Fields named "kept by" another part carry that part's meaning.
#pragma once

#include "data/Database.h"
#include "data/InterpreterLink.h"

#include <atomic>
#include <cstdint>
#include <string>

class PanoramaLayer;
class FogLayer;

// An int written by one thread (the download worker) and read by another without a lock.
class SharedInt32 {
public:
    SharedInt32(int32_t v = 0) : value_(v) {}
    SharedInt32(const SharedInt32 &other) : value_(other.Load()) {}
    SharedInt32 &operator=(const SharedInt32 &other) {
        Store(other.Load());
        return *this;
    }
    int32_t Load() const { return value_.load(std::memory_order_relaxed); }
    void Store(int32_t v) { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> value_;
};

// What the scene control needs from parts that are not engine data: loading a mask image and
// confining the cursor. The program installs them (the mask loading with its graphics steps); a
// null entry does nothing (no mask file loads: a transition with a selected mask blends without one).
struct SceneControlServices {
    // Loads an image file as a blend (mask) graph; its handle, or -1.
    int (*loadBlendGraphFile)(const std::string &path) = nullptr;
    // The client area's top-left corner on the desktop; false when there is no window.
    bool (*clientOrigin)(int *x, int *y) = nullptr;
    // Confines the cursor to the desktop rectangle (left, top, right, bottom), or frees it (null).
    void (*confineCursor)(const int *rect) = nullptr;
};
SceneControlServices &GetSceneControlServices();

struct SceneControl {
    int sceneMode = 0;                   // 1 game scene, 0 back to the title, -1 quit
    std::string spareText;
    std::string messageText;             // the pending or shown message; the message window empties it
    std::string spareMessageText;
    std::string transitionMaskFileName;  // of the selected mask
    std::string choiceText;              // the pending or shown choices, a line each; the choice window empties it
    int messageWaiterState = -1;         // 1 while an interpreter waits for the message window
    int messageWindowValues[4] = {99, 0, 0, 0};
    int choiceWaiterSlot = -1;           // result slot of the interpreter waiting for a choice
    int choiceCancelIndex = -1;          // the choice a cancel picks; -1 no cancel
    int choiceCount = 0;                 // choices of the pending list
    int choiceOptions = 0;               // bit 0, 1: the left, right key end the choice; bit 2: a close request does
    int spareChoiceValue = 0;
    int requestedCommonEvent = -1;       // taken by the main interpreter
    uint8_t windowByte = 0;              // 1 while a message or choice window is active
    uint8_t spareBytes[4] = {0, 0, 0, 0};
    uint8_t transferPending = 0;         // a transfer waits for the map change
    uint8_t transitionActive = 0;        // a transition is being drawn
    uint8_t spareBytes2[2] = {0, 0};
    int transferTarget[4] = {0, 0, 0, 0};  // map, x, y (half tiles) and a fourth value
    int spareValues[3] = {0, 0, 0};
    InterpreterLink messageWaiter;       // the interpreter waiting for the message window
    InterpreterLink choiceWaiter;        // the interpreter waiting for a choice
    int spareValue = 0;
    uint8_t closeMessageRequest = 0;     // set by the close-message command, taken by the message window
    uint8_t closeChoiceRequest = 0;      // set by the close-choice command, taken by the choice window
    uint8_t transitionStartedThisFrame = 0;  // the screen was captured by the prepare command
    uint8_t transitionMaskFlag = 0;      // the flag given with the mask
    uint8_t withoutMask = 1;             // no mask image is selected
    int transitionClock = 20;            // frames of the running transition, counted down
    int maskDuration = 20;               // the duration given with the selected mask
    int selectedMask = 0;                // graph handle (0: none)
    int fromScreenCapture = -1;          // graph handle: the screen a transition starts from
    uint8_t capturePending = 0;          // a transition waits for its capture at the next draw
    uint8_t abortByte = 0;               // all running events stop: a reset or load is under way
    int frozenScreenCapture = -1;        // graph handle: the screen the hold-screen command shows
    int spareValue2 = 0;
    int messageShown = 0;                // sys 12: 1 while the message window is open
    uint8_t choiceWithMessage = 0;       // the pending choice was started by the message before it
    uint8_t attachedChoiceClosed = 0;    // that choice closed: its message closes too
    int windowTitleRequest = 0;          // -10 asks the window title to be rebuilt
    int choiceCursorPosition = -1;       // sys 20: the open choice list's current choice, else -1
    uint8_t spareByte = 0;
    uint8_t choiceWindowByte = 0;
    int frameValue = 0;                  // kept by the frame loop, read by the window title
    uint8_t reloadRequest = 0;           // taken and cleared by the frame
    int64_t timingValues[10] = {};       // kept by the frame loop and the frame
    int systemPlatformId = 2;            // the system's platform id: the program runs on NT systems only
    std::string spareTexts[2];
    std::string messageTextShown;        // sysS 25: the last message text started
    uint8_t mapByte = 0;
    std::string choiceTexts[10];         // sysS 40..49
    int interpreterCountValue = 0;
    int soundValue = -1;
    uint8_t soundByte = 0;
    int timeBasis = 0;                   // sys 75: 1 UTC, otherwise local time
    int timeOffset = 0;                  // sys 83, seconds
    DatabaseSoundTableSizes soundTableSizes;
    uint8_t panoramaFileNameFlag = 0, fogFileNameFlag = 0;  // sysS 30 and 31 were written
    int lastBgmVolume = 0, lastBgsVolume = 0;
    int commandsThisFrame = 0;           // sys 108; the interpreter stops a frame at 5,000,000
    int oldTextFormatFlag = 0, oldTextFormatValue = 0;
    int lastSoundVolume = 0;
    int mouseClipMode = 1;               // sys 70
    int mouseClipEnabled = 0;            // sys 69
    // The confinement last given to the system while the window stayed active: 0 none (give it
    // again), 1 lifted, 2 the rectangle appliedClipRect.
    int appliedClip = 0;
    int appliedClipRect[4] = {};
    SharedInt32 httpStatus;              // sys 51: written by the download worker thread
    uint8_t mapLoadByte = 0;
    std::string lastErrorText;           // sysS 54: the last text the error reporter showed
    uint8_t tileByte = 1;
    InterpreterLink runningInterpreter;  // the interpreter whose commands run now
    std::string secondSpareText;
    int tileValue = 0;
    int frameTimeBalance = 0;            // ms
    int bounds[6] = {-99999, -99999, -99999, -99999, -99999, -99999};
    int millisecondReference = 0;        // sys 30
    int transitionKind = -1;             // non-zero: plain fade; 0: mask blend
    int transitionMask = -1;             // graph handle of the running transition's mask
    int transitionFramesLeft = -1;
    int transitionFramesTotal = -1;
    int hotKeyRequest = 0;
    PanoramaLayer *panoramaLayer = nullptr;
    FogLayer *fogLayer = nullptr;
    int messageValue = 0;                // system value 10 when the last message started
    uint8_t messageFullyShown = 0;       // this frame the message text stood fully typed out
    uint8_t messageWasOpen = 0;          // the message window was open at this frame's update
    int textEntryOpen = 0;               // 1 while a text entry of the string command is open (one at a time)
    uint8_t loadedFlag = 0;              // a load command succeeded: every interpreter stops for the frame

    // The start-up operations after a new record: the sound table sizes of the system database
    // and the text format of old game data.
    void StartSceneControl();

    // Deletes both captures and makes them again (screen-sized texture graphs without alpha);
    // clears the requested common event.
    void RecreateTransitionCaptures();

    // The transition mask: id 0 or more selects the mask image named by system database type 11,
    // entry id; -2 loads the named image again (after the graphics were rebuilt); any other
    // negative id selects none. Except for -2 the duration and flag are kept.
    void SelectTransitionMask(int id, int duration, int flag);

    // The prepare-transition step: while no transition runs and the window byte is clear, the
    // current draw target is captured as the screen the next transition starts from.
    void PrepareScreenTransition();
    // Starts a transition from the captured screen with the selected mask and duration (the run-
    // transition and transfer commands, after their own tests).
    void BeginScreenTransition();
    // The draw phase's transition: the captured screen faded or blended over the frame.
    void DrawScreenTransition();
    void CancelScreenTransition();
    void DrawFrozenScreen() const;

    // The per-frame step with the tick step S: the transition's clocks and the mouse clip.
    void UpdateSceneTimers(int tickStep);

    // mode -1 keeps the stored mode; other modes are clamped to 0..1 and stored. In window mode
    // with the mode and the clip setting on, the cursor is confined to the client area, otherwise
    // the confinement is lifted. With -1 nothing is given to the system when the confinement is
    // the one given last (the frame's call: under Wine each costs round trips to its server and
    // the desktop's process).
    void ApplyMouseClip(int mode);

    // The interpreters that wait for the windows.
    void SetMessageWaiter(int state, LinkableInterpreter *interpreter);
    void ReleaseMessageWaiter();
    void SetChoiceWaiter(int slot, LinkableInterpreter *interpreter);
    void ReturnChoiceToWaiter(int32_t choice);

private:
    void DeleteTransitionMaskUnlessSelected();
};

// The process-wide scene control.
SceneControl &GetSceneControl();
