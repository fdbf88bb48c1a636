// Event commands and move routes: the data-file encoding, the save encoding and their limits.
#include "GameWriter.h"
#include "data/DataReader.h"
#include "data/EventCommand.h"
#include "data/SaveStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>

using zvtools::DataFileWriter;

namespace {

// Starts the one shared reader over on these bytes. The position goes back to 0 as well, so a test
// begins at its own first byte wherever the previous one stopped.
void LoadReader(const std::vector<uint8_t> &bytes) {
    DataReader &r = GetDataReader();
    r.buffer = bytes;
    r.position = 0;
    r.utf8 = 1;
}

// The six option fields hold six different values, so two fields swapped by a reader or writer
// show up. One command has arguments and no text, the other a text and no arguments, which covers
// both empty parts.
MoveRoute SampleRoute() {
    MoveRoute route;
    route.moveType = 2;
    route.animationSpeed = 5;
    route.moveSpeed = 6;
    route.moveFrequency = 1;
    route.flags = 0xA5;
    route.option5 = 9;
    route.commands.resize(2);
    route.commands[0].code = 4;
    // A negative value and one above 255: a reader that loses the sign or the upper bytes cannot
    // give these back.
    route.commands[0].args = {1, -2, 300};
    route.commands[1].code = 200;
    route.commands[1].text = "jump";
    return route;
}

void ExpectSameRoute(const MoveRoute &a, const MoveRoute &b) {
    EXPECT_EQ(a.moveType, b.moveType);
    EXPECT_EQ(a.animationSpeed, b.animationSpeed);
    EXPECT_EQ(a.moveSpeed, b.moveSpeed);
    EXPECT_EQ(a.moveFrequency, b.moveFrequency);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.option5, b.option5);
    // The count must match before the loop, which indexes b by a's size. A mismatch leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(a.commands.size(), b.commands.size());
    for (size_t i = 0; i < a.commands.size(); ++i) {
        EXPECT_EQ(a.commands[i].code, b.commands[i].code);
        EXPECT_EQ(a.commands[i].args, b.commands[i].args);
        EXPECT_EQ(a.commands[i].text, b.commands[i].text);
    }
}

// Works through the shared save stream, so it overwrites whatever that stream held. Call it before
// BeginRead, not between BeginRead and the read. The bytes are returned as a copy and stay valid
// when the stream is used again.
std::vector<uint8_t> SaveBytesOf(const MoveRoute &route) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    WriteMoveRoute(route);
    return s.buffer;
}

} // namespace

TEST(EventCommand, DefaultsAndFlagAccessors) {
    EventCommand c;
    // One argument of 0, not an empty list: the first argument is the command's code, so a new
    // command already has one to read.
    EXPECT_EQ(c.intArgs, std::vector<int32_t>{0});
    EXPECT_EQ(c.indent, 0);
    MoveRoute r;
    EXPECT_EQ(r.animationSpeed, 3);
    EXPECT_EQ(r.option5, 2);
    // 0x81 sets bits 0 and 7 only, the two ends of the byte.
    r.flags = 0x81;
    EXPECT_EQ(r.HasIdleAnimation(), 1);
    EXPECT_EQ(r.HasMoveAnimation(), 0);
    EXPECT_EQ(r.IsPlacedHalfTileLeft(), 1);
    EXPECT_EQ(r.IsPlacedHalfTileUp(), 0);
    // 0x7C sets the five bits 2 to 6. The sum is 5 when each accessor answers 1; accessors that
    // returned their masked bit, 4 or more, would overshoot it.
    r.flags = 0x7C;
    EXPECT_EQ(r.HasFixedDirection() + r.HasPassThrough() + r.IsDrawnOnTop() + r.HasExtendedHitArea() +
                  r.IsPlacedHalfTileUp(),
              5);
}

TEST(EventCommand, RoundTripsThroughTheDataEncoding) {
    EventCommand c;
    c.intArgs = {101, 7, -8};
    c.indent = 3;
    // The empty string sits between two others, so dropping it would shift the third. The third is
    // made of control bytes, which have to come back unchanged.
    c.stringArgs = {"Hello", "", "\x01\x03\x05\x07"};
    c.moveRoute.push_back(SampleRoute());
    DataFileWriter w;
    zvtools::PutEventCommand(w, c);
    LoadReader(w.bytes);
    EventCommand read;
    // A leftover from an earlier use of the object. Reading has to clear it, because a jump target
    // kept from another command would point into the wrong list.
    read.jumpTargets = {5};
    ASSERT_TRUE(ReadEventCommand(read));
    EXPECT_EQ(read.intArgs, c.intArgs);
    EXPECT_EQ(read.indent, 3);
    EXPECT_EQ(read.stringArgs, c.stringArgs);
    ASSERT_EQ(read.moveRoute.size(), 1u);
    ExpectSameRoute(read.moveRoute[0], c.moveRoute[0]);
    EXPECT_TRUE(read.jumpTargets.empty());
    // Commands follow one another with no separator, so a read that stops a byte early or late
    // would spoil the next command.
    EXPECT_EQ(GetDataReader().Remaining(), 0u);
}

// The byte counts as signed: 1 and 0x7F (127) are above 0 and announce a route, while 0x80 (-128)
// and 0xFF (-1) are below 0 and do not.
TEST(EventCommand, RouteByteDecidesWhetherARouteFollows) {
    const struct {
        uint8_t byte;
        bool route;
    } cases[] = {{0, false}, {1, true}, {0x7F, true}, {0x80, false}, {0xFF, false}};
    for (const auto &c : cases) {
        DataFileWriter w;
        // Written by hand to control the last byte: one integer argument, its value 210, indent 0,
        // no strings, then the route byte.
        w.Byte(1);
        w.Int32(210);
        w.Byte(0);
        w.Byte(0);
        w.Byte(c.byte);
        // Route bytes are there only when one should be read, so the check for 0 remaining bytes
        // also catches a route that was skipped.
        if (c.route) zvtools::PutMoveRoute(w, MoveRoute());
        LoadReader(w.bytes);
        EventCommand read;
        ReadEventCommand(read);
        EXPECT_EQ(read.moveRoute.size(), c.route ? 1u : 0u) << int(c.byte);
        EXPECT_EQ(GetDataReader().Remaining(), 0u) << int(c.byte);
    }
}

TEST(EventCommand, ArgumentCountsOf128OrMoreAreRefused) {
    for (int which = 0; which < 2; ++which) {
        DataFileWriter w;
        // The first pass spoils the integer count, the second the string count. In the second pass
        // the integer count is 0, so reading gets as far as the string count before it throws.
        w.Byte(which == 0 ? 0x80 : 0);
        w.Byte(0);
        w.Byte(which == 1 ? 0x90 : 0);
        w.Byte(0);
        // Plenty of data follows: 128 four-byte arguments would take 512 bytes. The integer count
        // is therefore refused for its size and not because the data ran out.
        w.bytes.resize(2000);
        LoadReader(w.bytes);
        EventCommand read;
        EXPECT_THROW(ReadEventCommand(read), int) << which;
    }
}

TEST(CommandList, TheLastCommandBecomesTheEndOfTheEvent) {
    CommandList list(2);
    list[0].intArgs = {101, 1};
    list[1].intArgs = {0};
    DataFileWriter w;
    for (const EventCommand &c : list) zvtools::PutEventCommand(w, c);
    LoadReader(w.bytes);
    // Starts longer than the two commands to be read, so the size check below also proves that old
    // entries go away.
    CommandList read(5);
    ReadCommandList(2, read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Code(), 101);
    EXPECT_EQ(read[1].Code(), -1);

    LoadReader({});
    ReadCommandList(0, read);
    ASSERT_EQ(read.size(), 1u) << "an empty list still ends with the end of the event";
    EXPECT_EQ(read[0].Code(), -1);
    EXPECT_THROW(ReadCommandList(-1, read), int);
    EXPECT_THROW(ReadCommandList(1000000, read), int) << "more commands than the file can hold";
}

// What is worked out from a list is kept by its version: every change, whatever it goes through,
// gives the list a version no list has had; reading it keeps the version.
TEST(CommandList, EveryChangeGivesANewVersionAndReadingKeepsIt) {
    CommandList list = {EventCommand(), EventCommand(), EventCommand()};
    // The const reference picks the const begin, end and size. A loop over the list itself would
    // take the same non-const access that the iterator step writes through.
    const CommandList &reader = list;
    // The steps run in this order on one list and rely on the size left by the step before: 3,
    // then 4, 5, 4, 9, and after the copy 4, the move 2, the swap 1, the clear 0. A new step that
    // indexes the list belongs before the last one.
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"a command's text", [&] { list[1].stringArgs = {"A"}; }},
        {"a command's code", [&] { list.back().intArgs[0] = 212; }},
        {"a command added", [&] { list.push_back(EventCommand()); }},
        {"a command inserted", [&] { list.insert(list.begin(), EventCommand()); }},
        {"a command removed", [&] { list.erase(list.begin()); }},
        {"the storage moved", [&] { list.reserve(list.capacity() + 8); }},
        {"grown", [&] { list.resize(9); }},
        {"written through its data", [&] { list.data()[0].indent = 2; }},
        {"through an iterator", [&] { for (EventCommand &c : list) c.indent = 1; }},
        {"another list copied in", [&] { list = CommandList(4); }},
        {"another list moved in", [&] {
             CommandList other(2);
             list = std::move(other);
         }},
        {"swapped", [&] { CommandList(1).swap(list); }},
        {"emptied", [&] { list.clear(); }},
    };
    // Holds the versions met so far, so a step fails when its version returns to an older one, not
    // only when it stays the same.
    std::set<uint64_t> seen = {list.Version()};
    for (const auto &[what, step] : steps) {
        step();
        EXPECT_TRUE(seen.insert(list.Version()).second) << what;
    }
    const uint64_t version = list.Version();
    for (const EventCommand &c : reader) EXPECT_EQ(c.Code(), 0);
    EXPECT_EQ(reader.size(), 0u);
    EXPECT_EQ(list.Version(), version) << "reading changes nothing";
    // A copy, and a new list in the same place, are other lists.
    const CommandList copy = list;
    EXPECT_FALSE(seen.count(copy.Version()));
    // Both lists have two commands and occupy the same storage, so neither address nor size tells
    // them apart; only the version can.
    std::optional<CommandList> place(std::in_place, 2);
    seen.insert(place->Version());
    place.emplace(2);
    EXPECT_FALSE(seen.count(place->Version()));
}

TEST(MoveRoute, SaveEncodingRoundTripsAndMatchesTheDataEncoding) {
    MoveRoute route = SampleRoute();
    std::vector<uint8_t> bytes = SaveBytesOf(route);
    DataFileWriter w;
    zvtools::PutMoveRoute(w, route);
    EXPECT_EQ(bytes, w.bytes);
    GetSaveStream().BeginRead(bytes);
    MoveRoute read;
    ASSERT_TRUE(ReadMoveRoute(read, true));
    ExpectSameRoute(read, route);
    EXPECT_EQ(GetSaveStream().overrun, 0);
}

TEST(MoveRoute, TextLengthBytes) {
    MoveCommand c;
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    WriteMoveCommand(c);
    // Code 0, argument count 0, text length 1, then the NUL: the length byte counts the NUL too.
    EXPECT_EQ(s.buffer, (std::vector<uint8_t>{0, 0, 1, 0})) << "no text: length 1 and a NUL";

    c.text = std::string(254, 'a');
    s.BeginWrite(false);
    WriteMoveCommand(c);
    // 254 characters and the NUL make 255, the most one length byte can hold.
    EXPECT_EQ(s.buffer[2], 255);
    EXPECT_EQ(s.buffer.size(), 3u + 255u);

    // A longer text is cut to 254 bytes without splitting a character.
    c.text = std::string(253, 'a') + "\xE3\x81\x82" + "b";
    s.BeginWrite(false);
    WriteMoveCommand(c);
    // The text has 253 + 3 + 1 = 257 bytes. A plain cut at 254 would keep the first byte of the
    // three-byte character, so the cut moves back to 253, and the NUL makes the length 254.
    EXPECT_EQ(s.buffer[2], 254);
    s.BeginRead(s.buffer);
    MoveCommand read;
    ASSERT_TRUE(ReadMoveCommand(read, true));
    EXPECT_EQ(read.text, std::string(253, 'a'));

    // A length byte of 0 reads as an empty text.
    s.BeginRead({7, 0, 0});
    // The variable still holds the 253 characters from the read above, so an empty result shows
    // that the old text is replaced.
    ASSERT_TRUE(ReadMoveCommand(read, true));
    EXPECT_EQ(read.code, 7);
    EXPECT_EQ(read.text, "");
}

TEST(MoveRoute, ASaveThatEndsAfterTheCountOverruns) {
    MoveRoute route = SampleRoute();
    std::vector<uint8_t> bytes = SaveBytesOf(route);
    // Six option bytes and the four-byte count make 10, so the data ends just where the first
    // command would begin.
    bytes.resize(10);
    GetSaveStream().BeginRead(bytes);
    MoveRoute read;
    EXPECT_FALSE(ReadMoveRoute(read, true));
    EXPECT_EQ(GetSaveStream().overrun, 1);
    // Every shorter save stops without reading past its end.
    for (size_t n = 0; n < SaveBytesOf(route).size(); ++n) {
        std::vector<uint8_t> cut = SaveBytesOf(route);
        cut.resize(n);
        // Has to follow SaveBytesOf, which uses this same stream for writing.
        GetSaveStream().BeginRead(cut);
        EXPECT_FALSE(ReadMoveRoute(read, true)) << n;
        EXPECT_EQ(GetSaveStream().overrun, 1) << n;
    }
}

TEST(MoveRoute, AcceptsAtMost65536Commands) {
    for (int32_t count : {65536, 65537}) {
        DataFileWriter w;
        for (int i = 0; i < 6; ++i) w.Byte(1);
        w.Int32(count);
        // Each command takes four bytes: code 1, no arguments, length 1 and the NUL. The data for
        // 65537 commands is really present, so the refusal comes from the limit and the overrun
        // flag stays 0.
        for (int32_t i = 0; i < count; ++i) {
            w.Byte(1);
            w.Byte(0);
            w.Byte(1);
            w.Byte(0);
        }
        GetSaveStream().BeginRead(w.bytes);
        MoveRoute read = SampleRoute();
        bool ok = ReadMoveRoute(read, true);
        EXPECT_EQ(ok, count == 65536) << count;
        EXPECT_EQ(GetSaveStream().overrun, 0) << count;
        EXPECT_EQ(read.commands.size(), count == 65536 ? 65536u : 2u) << "a refused route keeps its commands";
        // The accepted route is read to the end, 10 + 4 * 65536 = 262154 bytes. The refused one
        // stops at 10, right behind the count, with none of its commands read.
        EXPECT_EQ(GetSaveStream().position, count == 65536 ? static_cast<int>(w.bytes.size()) : 10);
    }
}
