// The variable store and the one integer address space of variable IDs: literals, normal and
// reserve variables, string variables, self variables of map events and common events, random
// numbers, system values and strings, fields of map events and party members, and database cells.
#pragma once

#include "data/Database.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScreenState;

// A character whose fields the variable IDs 9,100,000..9,189,999 reach (a map event of the
// current map, the player or a follower).
class VariableCharacter {
public:
    virtual ~VariableCharacter() = default;
    virtual int HalfTileX() const = 0;
    virtual int HalfTileY() const = 0;
    virtual void SetHalfTileX(int v) = 0;
    virtual void SetHalfTileY(int v) = 0;
    virtual int Height() const = 0;
    virtual void SetHeight(int v) = 0;
    // The shadow list (bytes); field 5 reads its first entry, 0 when it is empty.
    virtual std::vector<uint8_t> &ShadowList() = 0;
    virtual int Direction() const = 0;
    virtual void SetDirection(int v) = 0;
    virtual bool WalksInEightDirections() const = 0;
    virtual int PixelOffsetX() const = 0;
    virtual int PixelOffsetY() const = 0;
    // Moves by a pixel amount, checking passability (the offset moves only when the move can).
    virtual void MoveByPixels(int dx, int dy) = 0;
    virtual std::string GraphicFile() const = 0;
    virtual void SetGraphic(const std::string &file) = 0;
    // A map event selects its page again.
    virtual void Refresh() = 0;
};

// Where the running interpreter stands, for error locations.
struct ExecutionLocation {
    int mapEvent = -1;
    int commonEvent = -1;
    int line = 0;
    bool calledByAnother = false;
    std::string callerChain; // the caller's call-chain text
};

// What the variable access needs from the map, the characters, the system values, the random
// numbers and the interpreter. The program installs its own; the default one has no current map,
// no characters and no running interpreter, and answers the system values that the screen state,
// the scene control and the settings hold (data/SystemValues.h): other rows read -1 (strings
// empty) and ignore writes.
class VariableHost {
public:
    virtual ~VariableHost() = default;
    virtual int CurrentMapNumber() { return -1; }
    // A map event of the current map by event ID, or nullptr.
    virtual VariableCharacter *FindMapEventCharacter(int eventId) { return nullptr; }
    // Party member 0 (the player) or n (follower n - 1), or nullptr when there is none.
    virtual VariableCharacter *FindPartyMember(int member) { return nullptr; }
    // Shadow numbers kept in the screen state for the player (member 0) and followers 1..5.
    virtual void SetPartyShadowNumber(int member, int value) {}
    virtual void SetCharacterGraphicsChanged() {}
    virtual int32_t ReadSystemValue(struct VariableStore &store, int index);
    virtual void WriteSystemValue(struct VariableStore &store, int index, int32_t value);
    virtual std::string ReadSystemString(int index);
    virtual void WriteSystemString(int index, const std::string &value);
    // The next number of the game's random generator (RandomParkMiller).
    virtual uint32_t NextRandom();
    // True while an interpreter runs; `location` then describes it, else the last recorded place.
    virtual bool GetExecutionLocation(ExecutionLocation &location);
};

VariableHost &GetVariableHost();
// Installs a host (nullptr: the default one again). The caller keeps it alive.
void SetVariableHost(VariableHost *host);

struct VariableStore {
    ScreenState *systemState = nullptr;
    int selfVariableMap = -1;
    std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;
    std::vector<std::vector<int32_t>> variableArrays;
    std::vector<std::string> stringVariables;
    std::vector<std::vector<int32_t>> commonSelfInts;
    std::vector<std::vector<std::string>> commonSelfStrings;
    IntStorageGenerationMark generationMark;

    VariableStore();
    void ResetVariableStore();
    // Gives the common events below `commons` that have none yet their self variables (100
    // integers at 0, 5 empty strings), as common events added after the start need.
    void GrowCommonSelfVariables(size_t commons);

    int32_t ReadIntVariable(int32_t id, Database *variableDatabase = nullptr);
    std::string ReadStringVariable(int32_t id, Database *variableDatabase = nullptr);
    void WriteIntVariable(int32_t id, int32_t value, Database *variableDatabase = nullptr);
    void WriteStringVariable(int32_t id, Database *variableDatabase, const std::string &value);
};

// The global store.
VariableStore &GetVariableStore();

bool IsIntVariableID(int32_t id);
// The address of the int behind an ID in the global store and databases, or nullptr. It stays
// valid until the int storage generation changes; IntVariableBinding re-resolves it then.
int32_t *GetIntVariablePointer(int32_t id, int32_t commonEventIndex);
std::string FormatExecutionLocation();

// A bound int operand: the address is resolved once and again whenever the storage behind it may
// have moved (the int storage generation changed), so it never dangles.
class IntVariableBinding {
public:
    IntVariableBinding() = default;
    IntVariableBinding(int32_t id, int32_t commonEventIndex) : id_(id), commonEventIndex_(commonEventIndex) {}
    // The address, or nullptr when the ID has no int storage (the caller then goes by the ID). The
    // binding only caches the address, so a const binding resolves too.
    int32_t *Get() const;
    int32_t Id() const { return id_; }

private:
    int32_t id_ = 0;
    int32_t commonEventIndex_ = -1;
    mutable int32_t *address_ = nullptr;
    mutable uint64_t generation_ = ~uint64_t(0);
};

// Convenience forms on the global store.
inline int32_t ReadIntVariable(int32_t id) { return GetVariableStore().ReadIntVariable(id); }
inline std::string ReadStringVariable(int32_t id) { return GetVariableStore().ReadStringVariable(id); }
inline void WriteIntVariable(int32_t id, int32_t value) { GetVariableStore().WriteIntVariable(id, value); }
inline void WriteStringVariable(int32_t id, const std::string &value) {
    GetVariableStore().WriteStringVariable(id, nullptr, value);
}
