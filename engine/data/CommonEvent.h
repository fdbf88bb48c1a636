// Common events: the game-wide command lists, read from "BasicData/CommonEvent.dat" and from
// ".common" files.
#pragma once

#include "data/EventCommand.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

constexpr int kCommonSelfVariableNames = 100;

struct CommonEvent {
    int32_t id = 0;
    std::string name;
    uint8_t trigger = 0x20;
    int32_t conditionVariable = 2000000;
    int32_t conditionValue = 0;
    CommandList commands{EventCommand()};
    int32_t returnSlot = -1;

    // Carried by the file and kept with the event.
    uint8_t optionByte1 = 0;
    uint8_t optionByte2 = 0;
    std::vector<uint8_t> optionBytes{0};
    std::string memo;
    std::vector<std::string> texts = std::vector<std::string>(11);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(10);
    std::vector<std::vector<std::string>> textLists = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<int32_t>> intLists = std::vector<std::vector<int32_t>>(10);
    std::vector<int32_t> ints = std::vector<int32_t>(5);
    int32_t extraInt = 0;
    std::vector<std::string> selfVariableNames = std::vector<std::string>(kCommonSelfVariableNames);
    std::string extraText1;
    std::string extraText2;
};

// Section bytes of the encoding.
enum : uint8_t {
    kCommonSectionEnd1 = 0x8E, // the event ends after the memo
    kCommonSection1 = 0x8F,
    kCommonSection2 = 0x90,
    kCommonSection3 = 0x91,
    kCommonSection4 = 0x92,
};

// ".common" file format codes.
constexpr int32_t kCommonFileCodePage = 0x030C386C;
constexpr int32_t kCommonFileUtf8 = 0x030C386D;

// The common events by number. Its records never move while the list grows or shrinks at its end
// (a deque): running interpreters keep pointers to their command lists, and a ".common" file
// appends events while they run.
using CommonEventList = std::deque<CommonEvent>;

// The process-wide list, never empty.
CommonEventList &GetCommonEventList();

void InitCommonEventList();
void EnsureCommonEventListNotEmpty();
// Grows (with default events) or shrinks the list to n entries, then sets every id to its index.
void ResizeCommonEventList(size_t n);

// Reads one event at the data reader's position into `event`. False when it is malformed (a zero
// start or section byte, or data that runs past the end of the file).
bool ReadCommonEvent(CommonEvent &event);

// Reads data folder + fileName ("BasicData/CommonEvent.dat") into the global list. 1 or 0. A file
// whose version byte does not fit the game's version number is refused with a message box.
int LoadCommonEventData(const std::string &fileName);
// Game data of version numbers 20000..24399 need common events saved with version byte 0xC9.
bool CommonEventVersionFitsGame(int versionByte, int gameVersionNumber);
// Reads a ".common" file into the global list from index firstSlot on. The number of events read,
// kCommonFileNotRead (missing file, wrong format code, a negative firstSlot, more events than the
// list may hold) or kCommonFileDamaged
// (a corrupt count or an event that is malformed or cut short); on either the list is unchanged.
constexpr int32_t kCommonFileNotRead = -1;
constexpr int32_t kCommonFileDamaged = -2;
int32_t LoadCommonEventFile(const std::string &path, int32_t firstSlot);

// Tests the start condition of `event`, reading the variable through `readInt`.
bool TestCommonEventStartCondition(const CommonEvent &event, const std::function<int32_t(int32_t)> &readInt);

// The same through the global variable store.
bool TestCommonEventStartCondition(const CommonEvent &event);

void DestroyCommonEvent(CommonEvent &event);
void DestroyCommonEventVector(std::vector<CommonEvent> &events);
