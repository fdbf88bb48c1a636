/*
 * Turns the engine's in-memory records into the bytes of its data files. The builders append
 * fields in a fixed order to a DataFileWriter, most of them starting behind zeroed room for the
 * header, and values known only later are patched in. FinishDataFile then comes last, because it
 * fills the header, sums the finished body and may scramble it, after which no field can be
 * changed. Maps and common events share the encoders for commands and move routes. Input that the
 * format cannot hold raises std::invalid_argument.
 */
#include "GameWriter.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/SaveStream.h"

#include <stdexcept>

namespace zvtools {

// ---- Primitives ------------------------------------------------------------------------------

void DataFileWriter::Int16(int16_t v) {
    // Low byte first: -2 is 0xFFFE and becomes FE FF.
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}

void DataFileWriter::Int32(int32_t v) {
    // Grows the buffer by four zero bytes and lets PatchInt32 fill them, so the byte order is
    // decided in one place.
    bytes.resize(bytes.size() + 4);
    PatchInt32(bytes.size() - 4, v);
}

// Overwrites four bytes that must already exist at `at`; the buffer does not grow. 0x01020304 is
// stored as 04 03 02 01. The builders use it for offsets that are known only once later fields are
// written.
void DataFileWriter::PatchInt32(size_t at, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

void DataFileWriter::RawString(const std::string &text) {
    // The length counts the closing NUL, so "ab" is stored with 3 and the empty string with 1 and
    // a single zero byte.
    Int32(static_cast<int32_t>(text.size() + 1));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Conversion comes before RawString measures the text, so the stored length is that of the
// converted bytes and not of the UTF-8 input.
void DataFileWriter::String(const std::string &text) { RawString(utf8 ? text : ConvertUtf8ToDataText(text)); }

void DataFileWriter::ByteBlock(const std::vector<uint8_t> &block) {
    // An empty block still writes its count, as four zero bytes.
    Int32(static_cast<int32_t>(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
}

void DataFileWriter::Strings(const std::vector<std::string> &list) {
    Int32(static_cast<int32_t>(list.size()));
    for (const std::string &s : list) String(s);
}

void DataFileWriter::Int32s(const std::vector<int32_t> &list) {
    Int32(static_cast<int32_t>(list.size()));
    for (int32_t v : list) Int32(v);
}

// ---- Header and scrambling -------------------------------------------------------------------

void FinishDataFile(std::vector<uint8_t> &file, DataFileKind kind, const DataFileOptions &options) {
    // The steps below depend on their order: header letters, seeds, flag, byte sum, scrambling.
    // Call this once, when the body is complete and its offsets are patched.
    const DataHeaderLayout &layout = GetDataHeaderLayout(kind);
    if (file.size() < layout.size) throw std::invalid_argument("data file shorter than its header");
    for (int k = 0; k < 5; ++k) file[static_cast<size_t>(layout.letterAt[k])] = static_cast<uint8_t>(layout.letters[k]);
    // A scrambled file must not read as plain: its kind letter is left out. "Game.dat" keeps its
    // second seed there instead.
    if (options.scramble) file[static_cast<size_t>(layout.letterAt[4])] = 0;
    // Runs after the kind letter is cleared, since in a scrambled "Game.dat" the second seed goes
    // into that same byte and would otherwise be wiped.
    for (int k = 0; k < 3; ++k) {
        size_t at = static_cast<size_t>(layout.seedAt[k]);
        if (kind == DataFileKind::GameDat && k == 1 && !options.scramble) continue; // the kind letter's place
        file[at] = options.seeds[static_cast<size_t>(k)];
    }
    // That seed lies where a plain file has its kind letter, so this one value is refused.
    if (kind == DataFileKind::GameDat && options.scramble && options.seeds[1] == 'M')
        throw std::invalid_argument("a scrambled Game.dat cannot have the second seed 'M'");
    // Must agree with the `utf8` the body's writer was given, or the strings would be announced in
    // the wrong encoding. The builders pass the same option to both.
    file[static_cast<size_t>(layout.utf8At)] = options.utf8 ? 'U' : 0;

    const int32_t start = static_cast<int32_t>(layout.size);
    const int32_t end = static_cast<int32_t>(file.size());
    // The sum is taken while the body is still plain; after the scrambling below it would cover
    // different bytes. A negative `checkAt` marks a kind whose header has no place for it.
    uint8_t check = 0;
    const bool checked = layout.checkAt >= 0;
    if (checked) DescrambleDataBuffer(file.data(), start, end, 0, nullptr, -1, &check, std::string());
    bool anySeed = options.seeds[0] || options.seeds[1] || options.seeds[2];
    // With all three seeds zero a 0 is stored instead of the sum.
    if (checked) file[static_cast<size_t>(layout.checkAt)] = anySeed ? check : 0;
    if (options.scramble)
        DescrambleDataBuffer(file.data(), start, end, 3, options.seeds.data(), 0, nullptr, std::string());
}

// ---- Event commands --------------------------------------------------------------------------

void PutMoveRoute(DataFileWriter &w, const MoveRoute &route) {
    // The data-file encoding of a route is its save encoding: write it through a save stream of
    // our own and keep the global one as it was.
    SaveStream saved = GetSaveStream();
    GetSaveStream().BeginWrite(false);
    WriteMoveRoute(route);
    // A reference into the global stream, not a copy: its bytes have to be appended before the
    // saved stream is moved back over it.
    const std::vector<uint8_t> &out = GetSaveStream().buffer;
    w.bytes.insert(w.bytes.end(), out.begin(), out.end());
    GetSaveStream() = std::move(saved);
}

// Writes the int arguments, the indent, the string arguments and a route flag, with each argument
// count in one byte. A command with one int and nothing else takes 1 + 4 + 1 + 1 + 1 = 8 bytes.
void PutEventCommand(DataFileWriter &w, const EventCommand &command) {
    if (command.intArgs.size() > 127 || command.stringArgs.size() > 127)
        throw std::invalid_argument("an event command holds at most 127 int and 127 string arguments");
    w.Byte(static_cast<uint8_t>(command.intArgs.size()));
    for (int32_t v : command.intArgs) w.Int32(v);
    w.Byte(command.indent);
    w.Byte(static_cast<uint8_t>(command.stringArgs.size()));
    for (const std::string &s : command.stringArgs) w.String(s);
    // The flag tells whether a route follows. The first element of `moveRoute` is the one written;
    // further ones are not.
    w.Byte(command.moveRoute.empty() ? 0 : 1);
    if (!command.moveRoute.empty()) PutMoveRoute(w, command.moveRoute[0]);
}

void PutCommandList(DataFileWriter &w, const CommandList &list) {
    w.Int32(static_cast<int32_t>(list.size()));
    for (const EventCommand &c : list) PutEventCommand(w, c);
}

// ---- "Game.dat" ------------------------------------------------------------------------------

std::vector<uint8_t> BuildGameDat(const GameSettings &s, const GameDatOptions &options) {
    DataFileWriter w(options.file.utf8, GetDataHeaderLayout(DataFileKind::GameDat).size);
    w.Int32(static_cast<int32_t>(s.bytes.size()));
    for (int8_t b : s.bytes) w.Byte(static_cast<uint8_t>(b));
    w.Strings(s.strings);
    // Remembers the place of a file offset that can be filled in only when everything before the
    // end byte is written.
    const size_t endAt = w.Size();
    w.Int32(0);
    const int32_t y = static_cast<int32_t>(options.assembled.size());
    w.Int32(y);
    w.Int32(static_cast<int32_t>(s.int16s.size()));
    for (int16_t v : s.int16s) w.Int16(v);
    // Two placeholders for the offsets of the tables `first` and `second`, patched below.
    const size_t pqAt = w.Size();
    w.Int32(0);
    w.Int32(0);
    // Two tables of `y` int16 values are followed by `y` single bytes. With p = 100 and y = 3, q
    // is 106, the pool starts at 112 and ends before 115.
    const size_t p = w.Size();
    const size_t q = p + 2 * static_cast<size_t>(y);
    const size_t pool = q + 2 * static_cast<size_t>(y);
    // The pool offsets are rebuilt from 16-bit values, so the last one may be at most 0xFFFF.
    if (pool + static_cast<size_t>(y) > 0x10000) throw std::invalid_argument("Game.dat too long for its assembled value");
    // Each byte of the value lies in the pool; its offset is split into two addends.
    std::vector<int16_t> first, second;
    // `b` is a varying addend from -15000 to 14999 and `first` takes what is left of the offset.
    // For i = 1 and a pool at 112, the offset is 113, b is 7919 - 15000 = -7081 and the first
    // addend is 7194; 7194 - 7081 gives 113 again.
    for (int32_t i = 0; i < y; ++i) {
        uint16_t at = static_cast<uint16_t>(pool + static_cast<size_t>(i));
        int16_t b = static_cast<int16_t>((i * 7919) % 30000 - 15000);
        // The difference wraps at 16 bits, so the two addends give the offset modulo 65536. Offset
        // 65535 with b = -15000 stores 14999, and 14999 - 15000 = -1 is 0xFFFF.
        first.push_back(static_cast<int16_t>(static_cast<uint16_t>(at - static_cast<uint16_t>(b))));
        second.push_back(b);
    }
    for (int16_t v : first) w.Int16(v);
    for (int16_t v : second) w.Int16(v);
    for (char c : options.assembled) w.Byte(static_cast<uint8_t>(c));
    w.PatchInt32(pqAt, static_cast<int32_t>(p));
    w.PatchInt32(pqAt + 4, static_cast<int32_t>(q));
    // Patched before the end byte is appended, so the value is the offset of that byte and not the
    // file size.
    w.PatchInt32(endAt, static_cast<int32_t>(w.Size()));
    w.Byte(options.endByte);
    FinishDataFile(w.bytes, DataFileKind::GameDat, options.file);
    return w.bytes;
}

// ---- Map files -------------------------------------------------------------------------------

namespace {

// Marker bytes that the reader does not test.
constexpr uint8_t kEventStart = 0x6F, kEventEnd = 0x70, kPageStart = 0x79, kPageEnd = 0x7A, kMapEnd = 0x66;
constexpr uint8_t kCommonEventStart = 0x8E;

void PutEventPage(DataFileWriter &w, const EventPage &page) {
    w.Byte(kPageStart);
    w.Int32(page.graphicNumber);
    w.String(page.graphicFile);
    w.Byte(page.direction);
    w.Byte(page.pattern);
    w.Byte(page.opacity);
    w.Byte(page.blendMode);
    const EventPageConditions &c = page.conditions;
    w.Byte(c.startType);
    // The conditions are stored by column: all operators, then all variable ids, then all values.
    // No count is written, so the reader has to expect the same array sizes.
    for (uint8_t op : c.operators) w.Byte(op);
    for (int32_t id : c.variableIds) w.Int32(id);
    for (int32_t v : c.values) w.Int32(v);
    PutMoveRoute(w, page.moveRoute);
    PutCommandList(w, page.commands);
    w.ByteBlock(page.pageOptionBytes);
    w.Byte(kPageEnd);
}

} // namespace

std::vector<uint8_t> BuildMapFile(const MapData &map, const MapFileOptions &options) {
    const MapHeader &h = map.header;
    DataFileWriter w(options.file.utf8, GetDataHeaderLayout(DataFileKind::Map).size);
    w.Int32(0);
    w.Byte(static_cast<uint8_t>(options.version));
    w.String(h.name);
    w.Int32(h.tilesetNumber);
    w.Int32(h.width);
    w.Int32(h.height);
    // The event count stands before the tiles, the events themselves after them.
    w.Int32(static_cast<int32_t>(map.events.size()));
    if (options.writeLayers) {
        // Three layers of width x height tiles: a 20 x 15 map needs 900 entries.
        size_t cells = 3 * static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
        if (map.layers.size() != cells) throw std::invalid_argument("map layers do not match the map size");
        // A -1 in the place of the first tile is the mark for a map without layers, so a real tile
        // there cannot have that value.
        if (cells > 0 && map.layers[0] == -1) throw std::invalid_argument("a map's first tile cannot be -1");
        for (int32_t tile : map.layers) w.Int32(tile);
    } else {
        w.Int32(-1);
    }
    for (const MapEvent &e : map.events) {
        w.Byte(kEventStart);
        w.Int32(0);
        w.Int32(e.id);
        w.String(e.name);
        w.Int32(e.x);
        w.Int32(e.y);
        // The page count and the option bytes both come before the first page.
        w.Int32(static_cast<int32_t>(e.pages.size()));
        w.ByteBlock(e.optionBytes);
        for (const EventPage &p : e.pages) PutEventPage(w, p);
        w.Byte(kEventEnd);
    }
    w.Byte(kMapEnd);
    FinishDataFile(w.bytes, DataFileKind::Map, options.file);
    return w.bytes;
}

// ---- Common events ---------------------------------------------------------------------------

void PutCommonEvent(DataFileWriter &w, const CommonEvent &e, int sections) {
    // The event's base part is followed by up to four sections. Each section opens with its own
    // marker, and the event closes by repeating the marker of its last section, so `sections` = 2
    // gives the markers 1, 2, 2. Values above 3 write all four.
    w.Byte(kCommonEventStart);
    w.Int32(e.id);
    w.Byte(e.trigger);
    w.Int32(e.conditionVariable);
    w.Int32(e.conditionValue);
    w.Byte(e.optionByte1);
    w.Byte(e.optionByte2);
    w.String(e.name);
    PutCommandList(w, e.commands);
    w.ByteBlock(e.optionBytes);
    // The memo depends on the option bytes: when these are empty, no memo is written, not even an
    // empty string.
    if (!e.optionBytes.empty()) w.String(e.memo);
    if (sections <= 0) {
        w.Byte(kCommonSectionEnd1);
        return;
    }
    w.Byte(kCommonSection1);
    w.Strings(e.texts);
    w.ByteBlock(e.bytes);
    w.Int32(static_cast<int32_t>(e.textLists.size()));
    for (const auto &list : e.textLists) w.Strings(list);
    w.Int32(static_cast<int32_t>(e.intLists.size()));
    for (const auto &list : e.intLists) w.Int32s(list);
    w.Int32s(e.ints);
    if (sections == 1) {
        w.Byte(kCommonSection1);
        return;
    }
    w.Byte(kCommonSection2);
    w.Int32(e.extraInt);
    // A fixed number of names without a count: missing ones become empty strings and surplus ones
    // are left out.
    for (size_t i = 0; i < kCommonSelfVariableNames; ++i)
        w.String(i < e.selfVariableNames.size() ? e.selfVariableNames[i] : std::string());
    if (sections == 2) {
        w.Byte(kCommonSection2);
        return;
    }
    w.Byte(kCommonSection3);
    w.String(e.extraText1);
    if (sections == 3) {
        w.Byte(kCommonSection3);
        return;
    }
    w.Byte(kCommonSection4);
    w.String(e.extraText2);
    w.Int32(e.returnSlot);
    w.Byte(kCommonSection4);
}

std::vector<uint8_t> BuildCommonEventDat(const std::vector<CommonEvent> &events, const CommonEventDatOptions &options) {
    DataFileWriter w(options.file.utf8, GetDataHeaderLayout(DataFileKind::CommonEvent).size);
    w.Byte(options.versionByte);
    w.Int32(static_cast<int32_t>(events.size()));
    // `sections` applies to all events of the file; the version byte is written as given and does
    // not influence it.
    for (const CommonEvent &e : events) PutCommonEvent(w, e, options.sections);
    w.Byte(options.endByte);
    FinishDataFile(w.bytes, DataFileKind::CommonEvent, options.file);
    return w.bytes;
}

std::vector<uint8_t> BuildCommonFile(const std::vector<CommonEvent> &events, bool utf8) {
    DataFileWriter w(utf8);
    // This format has no header and does not pass through FinishDataFile. The leading number alone
    // states the string encoding, so it is chosen by the same `utf8` as the writer.
    w.Int32(utf8 ? kCommonFileUtf8 : kCommonFileCodePage);
    w.Int32(static_cast<int32_t>(events.size()));
    for (const CommonEvent &e : events) PutCommonEvent(w, e);
    return w.bytes;
}

// ---- Tile sets -------------------------------------------------------------------------------

std::vector<uint8_t> BuildTilesetDat(const std::vector<Tileset> &tilesets, int version, const DataFileOptions &options) {
    if (version < 1 || version > 4) throw std::invalid_argument("tile-set versions are 1..4");
    DataFileWriter w(options.utf8, GetDataHeaderLayout(DataFileKind::TileSet).size);
    w.Byte(TilesetVersionByte(version));
    w.Int32(static_cast<int32_t>(tilesets.size()));
    const size_t files = static_cast<size_t>(TilesetImageFileCount(version));
    for (const Tileset &t : tilesets) {
        w.String(t.name);
        // The version fixes how many names are stored, and no count is written: a short list is
        // filled with empty strings, a longer one cut.
        for (size_t i = 0; i < files; ++i) w.String(i < t.imageFiles.size() ? t.imageFiles[i] : std::string());
        w.Byte(0xFF);
        w.ByteBlock(t.tagBytes);
        w.Byte(0);
        w.Int32(static_cast<int32_t>(t.tileFlags.size()));
        for (int32_t flag : t.tileFlags) {
            // Version 1 keeps the low byte of a flag, so 0x105 is stored as 5.
            if (version == 1)
                w.Byte(static_cast<uint8_t>(flag));
            else
                w.Int32(flag);
        }
    }
    w.Byte(kTilesetEndByte);
    FinishDataFile(w.bytes, DataFileKind::TileSet, options);
    return w.bytes;
}

bool WriteBytesToFile(const std::string &path, const std::vector<uint8_t> &bytes) { return WriteLooseFile(path, bytes); }

} // namespace zvtools
