/*
 * Turns a JSON description of a game into the bytes of its data files, or into just its described
 * images and maps. Both entry points run their work through WithDescription, which parses the
 * text, puts the description's code page in force, and turns whatever exception the parsers throw
 * into a false result with a message. The Parse functions each read one JSON object into an engine
 * structure, filling absent keys with defaults and checking ranges before they allocate or index.
 * BuildGameFromJson then hands those structures to the zvtools builders and collects the named
 * results.
 */
#include "GameDescription.h"

#include "data/DataText.h"
#include "scene/MapChipCommands.h"

#include "TheoraFileWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

using nlohmann::json;

namespace {

// Thrown by the parsers for a value that is valid JSON but not acceptable here. Its text reaches
// the caller unchanged as the error message.
struct BadDescription : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A missing key and an explicit null both give the fallback, as does a j that is not an object. A
// value of the wrong JSON type throws instead, which fails the whole description.
template <class T> T Get(const json &j, const char *key, T fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    return it->get<T>();
}

// The code is the position in the table, so the order of the entries is part of the file format:
// ">" is 0, "==" is 2 and "&" is 6. Callers shift it into the high four bits of a byte.
int CompareCode(const std::string &op) {
    static const char *kOps[] = {">", ">=", "==", "<=", "<", "!=", "&"};
    for (int i = 0; i < 7; ++i)
        if (op == kOps[i]) return i;
    throw BadDescription("unknown comparison \"" + op + "\"");
}

// A file name below the data folder: relative, without "..", ":" or backslashes.
std::string SafeName(const std::string &name) {
    // The search for ".." covers the whole text, so a name such as "a..b.png" is refused too. An
    // empty name fails as well, which makes a missing "file" key an error wherever the name passes
    // through here.
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
        name.find(':') != std::string::npos || name.find('\\') != std::string::npos)
        throw BadDescription("unsafe file name \"" + name + "\"");
    return name;
}

// Each key left out keeps the value a new MoveRoute starts with, so an empty object gives the
// default route with no commands.
MoveRoute ParseRoute(const json &j) {
    MoveRoute r;
    r.moveType = Get<uint8_t>(j, "type", r.moveType);
    r.animationSpeed = Get<uint8_t>(j, "animationSpeed", r.animationSpeed);
    r.moveSpeed = Get<uint8_t>(j, "speed", r.moveSpeed);
    r.moveFrequency = Get<uint8_t>(j, "frequency", r.moveFrequency);
    r.flags = Get<uint8_t>(j, "flags", r.flags);
    r.option5 = Get<uint8_t>(j, "option5", r.option5);
    for (const json &c : Get<json>(j, "commands", json::array())) {
        MoveCommand m;
        m.code = Get<uint8_t>(c, "code", 0);
        m.args = Get<std::vector<int32_t>>(c, "args", {});
        m.text = Get<std::string>(c, "text", "");
        r.commands.push_back(m);
    }
    return r;
}

// Used for common events and map pages alike. An empty list still yields one command, the closing
// one.
CommandList ParseCommands(const json &list) {
    CommandList out;
    for (const json &c : list) {
        EventCommand e;
        // The command code is the first integer argument and the described "args" follow it: code
        // 101 with args [5, 6] is stored as 101, 5, 6.
        e.intArgs = {Get<int32_t>(c, "code", 0)};
        for (int32_t a : Get<std::vector<int32_t>>(c, "args", {})) e.intArgs.push_back(a);
        e.indent = Get<uint8_t>(c, "indent", 0);
        e.stringArgs = Get<std::vector<std::string>>(c, "strings", {});
        if (c.contains("route")) e.moveRoute.push_back(ParseRoute(c["route"]));
        // The integer count includes the code itself, so at most 126 "args" fit beside it, against
        // 127 strings.
        if (e.intArgs.size() > 127 || e.stringArgs.size() > 127)
            throw BadDescription("a command holds at most 127 arguments of each kind");
        out.push_back(e);
    }
    // Every list ends with the end of the event.
    EventCommand end;
    out.push_back(end);
    return out;
}

// The id comes from the caller, which passes the event's position in its list; the description
// cannot choose it.
CommonEvent ParseCommonEvent(const json &j, int32_t id) {
    CommonEvent e;
    e.id = id;
    e.name = Get<std::string>(j, "name", "");
    int compare = j.contains("compare") ? CompareCode(j["compare"].get<std::string>()) : 2;
    // One byte holds both values: the comparison in the high four bits and the trigger in the low
    // four. ">=" (1) with trigger 2 gives 0x12. The mask keeps a large trigger from spilling into
    // the comparison, and a missing comparison counts as "==", code 2.
    e.trigger = static_cast<uint8_t>((compare << 4) | (Get<int>(j, "trigger", 0) & 0x0F));
    e.conditionVariable = Get<int32_t>(j, "conditionVariable", e.conditionVariable);
    e.conditionValue = Get<int32_t>(j, "conditionValue", 0);
    e.memo = Get<std::string>(j, "memo", "");
    e.returnSlot = Get<int32_t>(j, "returnSlot", -1);
    // Held in a named variable because items() only refers to the json it is called on; used
    // directly on the temporary in the loop head, it could outlive it.
    const json names = Get<json>(j, "selfNames", json::object());
    for (auto &item : names.items()) {
        // JSON object keys are text, so the slot number is parsed from it. A key that does not
        // start with a number makes stoi throw, which ends in the same error path as a bad range.
        int slot = std::stoi(item.key());
        if (slot < 0 || slot >= kCommonSelfVariableNames) throw BadDescription("self-variable slot out of range");
        e.selfVariableNames[static_cast<size_t>(slot)] = item.value().get<std::string>();
    }
    e.commands = ParseCommands(Get<json>(j, "commands", json::array()));
    return e;
}

// Graphic, direction, opacity and the other page values have their defaults here, not in
// EventPage, so an empty object describes a complete page with no conditions.
EventPage ParsePage(const json &j) {
    EventPage p;
    p.graphicNumber = Get<int32_t>(j, "graphic", -1);
    p.graphicFile = Get<std::string>(j, "graphicFile", "");
    p.direction = Get<uint8_t>(j, "direction", 2);
    p.pattern = Get<uint8_t>(j, "pattern", 1);
    p.opacity = Get<uint8_t>(j, "opacity", 255);
    p.blendMode = Get<uint8_t>(j, "blend", 0);
    p.conditions.startType = Get<uint8_t>(j, "startType", 0);
    const json conditions = Get<json>(j, "conditions", json::array());
    // Must come before the loop, which uses the position in the list directly as the index of the
    // condition slot.
    if (conditions.size() > 4) throw BadDescription("a page has at most 4 conditions");
    for (size_t i = 0; i < conditions.size(); ++i) {
        const json &c = conditions[i];
        // The lowest bit is set for each condition listed, and the comparison goes into the high
        // four bits: "!=" is code 5 and gives 0x51. Slots not listed keep their initial operator.
        p.conditions.operators[i] = static_cast<uint8_t>(1 | (CompareCode(Get<std::string>(c, "compare", "==")) << 4));
        p.conditions.variableIds[i] = Get<int32_t>(c, "variable", 0);
        p.conditions.values[i] = Get<int32_t>(c, "value", 0);
    }
    if (j.contains("route")) p.moveRoute = ParseRoute(j["route"]);
    p.commands = ParseCommands(Get<json>(j, "commands", json::array()));
    p.pageOptionBytes = Get<std::vector<uint8_t>>(j, "options", {0, 0, 0});
    return p;
}

// Layers are filled in three steps over the same cells: "fill" covers everything, "tiles" replaces
// single cells, and the autotile areas are laid last. Changing that order would let the base fill
// wipe out the details.
MapData ParseMap(const json &j) {
    MapData m;
    m.header.name = Get<std::string>(j, "name", "");
    m.header.tilesetNumber = Get<int32_t>(j, "tileset", 0);
    m.header.width = Get<int32_t>(j, "width", 20);
    m.header.height = Get<int32_t>(j, "height", 15);
    // The product is taken in 64 bits, since 65536 x 65536 would wrap in 32 bits and could pass.
    // The check precedes ResizeMapLayers so that a huge size never reaches the allocation.
    if (m.header.width < 1 || m.header.height < 1 || int64_t(m.header.width) * m.header.height > kMaxMapCells)
        throw BadDescription("map size out of range");
    m.ResizeMapLayers();
    std::vector<int32_t> fill = Get<std::vector<int32_t>>(j, "fill", {0, 0, 0});
    if (fill.size() != 3) throw BadDescription("\"fill\" names one tile per layer");
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < m.header.width; ++x)
            for (int y = 0; y < m.header.height; ++y) m.Tile(layer, x, y) = fill[static_cast<size_t>(layer)];
    for (const json &t : Get<json>(j, "tiles", json::array())) {
        int layer = Get<int>(t, "layer", 0), x = Get<int>(t, "x", 0), y = Get<int>(t, "y", 0);
        if (layer < 0 || layer > 2 || x < 0 || y < 0 || x >= m.header.width || y >= m.header.height)
            throw BadDescription("tile outside the map");
        m.Tile(layer, x, y) = Get<int32_t>(t, "tile", 0);
    }
    for (const json &a : Get<json>(j, "autotiles", json::array())) {
        const int layer = Get<int>(a, "layer", 0), x = Get<int>(a, "x", 0), y = Get<int>(a, "y", 0);
        const int w = Get<int>(a, "width", 1), h = Get<int>(a, "height", 1), image = Get<int>(a, "autotile", 0);
        // Compares x with width - w rather than x + w with width: with x near the int maximum the
        // sum would overflow. Both w and the width are at least 1 here, so the difference cannot.
        // On a map 20 wide, an area 5 wide may start at x 15 but not 16.
        if (layer < 0 || layer > 2 || x < 0 || y < 0 || w < 1 || h < 1 || x > m.header.width - w ||
            y > m.header.height - h)
            throw BadDescription("autotile area outside the map");
        // Descriptions count autotile images from 0, one less than the engine's number: 0 is
        // passed on as 1 and 30 as 31.
        if (image < 0 || image >= kTilesetImageFiles - 1) throw BadDescription("a tile set has autotile images 0..30");
        // The engine numbers the autotile images from 1 (0 is the empty autotile).
        FillMapChips(m.layers, m.header.width, m.header.height, layer, x, y, w, h, image + 1);
    }
    for (const json &e : Get<json>(j, "events", json::array())) {
        MapEvent ev;
        ev.id = Get<int32_t>(e, "id", 0);
        ev.name = Get<std::string>(e, "name", "");
        ev.x = Get<int32_t>(e, "x", 0);
        ev.y = Get<int32_t>(e, "y", 0);
        ev.optionBytes = Get<std::vector<uint8_t>>(e, "options", {});
        // Removes whatever pages a new MapEvent starts with, so that the list holds just the
        // described ones.
        ev.pages.clear();
        for (const json &p : Get<json>(e, "pages", json::array())) ev.pages.push_back(ParsePage(p));
        // An event described without pages gets one default page. The count is set after this, so
        // it agrees with the list.
        if (ev.pages.empty()) ev.pages.emplace_back();
        ev.pageCount = static_cast<int32_t>(ev.pages.size());
        m.events.push_back(ev);
    }
    return m;
}

// "#RRGGBB" (opaque), "#RRGGBBAA" or null (clear) as 0xAARRGGBB.
uint32_t ParseColour(const json &c) {
    if (c.is_null()) return 0;
    const std::string text = c.get<std::string>();
    const bool alpha = text.size() == 9;
    // The length is tested first, so text[0] exists when it is read. The digit check is needed
    // because stoul stops quietly at a bad character: "#12zz56" would otherwise be taken as 0x12.
    if ((text.size() != 7 && !alpha) || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        throw BadDescription("a colour is \"#RRGGBB\", \"#RRGGBBAA\" or null, not \"" + text + "\"");
    const uint32_t v = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // Moves alpha from the lowest byte to the highest: "#11223344" is read as 0x11223344 and
    // becomes 0x44112233. Without alpha, "#112233" becomes 0xFF112233.
    return alpha ? (v >> 8) | (v << 24) : 0xFF000000u | v;
}

// A picture drawn pixel by pixel: {"palette": {"a": "#RRGGBB", ".": null, ..}, "rows": ["aa.a", ..],
// "scale": n}. Each character of a row is one pixel, its colour the palette's entry for it; each
// pixel is drawn as a square of n x n (a cell of the grid).
void ParsePixelArt(const json &art, const std::string &file, zvtools::CellGridImage &g) {
    std::map<char, uint32_t> palette;
    const json entries = Get<json>(art, "palette", json::object());
    for (auto &item : entries.items()) {
        // The length is counted in bytes, so a character outside ASCII, which takes two or more in
        // UTF-8, is refused. The rows are likewise read byte by byte.
        if (item.key().size() != 1) throw BadDescription("image \"" + file + "\": a palette key is one character");
        palette[item.key()[0]] = ParseColour(item.value());
    }
    const std::vector<std::string> rows = Get<std::vector<std::string>>(art, "rows", {});
    const int32_t scale = Get<int32_t>(art, "scale", 1);
    if (rows.empty() || rows[0].empty() || scale < 1) throw BadDescription("image \"" + file + "\" has no pixels");
    g.cellWidth = g.cellHeight = scale;
    // Capped before the narrowing cast so that an enormous length cannot wrap into a small,
    // acceptable number. The cap is one above the limit, not the limit itself, so that an
    // oversized picture is still rejected below rather than cut short.
    g.columns = static_cast<int32_t>(std::min<size_t>(rows[0].size(), zvtools::kMaxCellGridSide + 1));
    g.rows = static_cast<int32_t>(std::min<size_t>(rows.size(), zvtools::kMaxCellGridSide + 1));
    g.inset = 0;
    if (!zvtools::IsValidCellGrid(g)) throw BadDescription("image \"" + file + "\" has no valid size");
    g.cells.clear();
    g.cells.reserve(size_t(g.columns) * size_t(g.rows));
    for (const std::string &row : rows) {
        // The grid takes its column count from the first row, so a row of another length would
        // shift the pixels after it, as the cells form one flat list.
        if (row.size() != rows[0].size()) throw BadDescription("image \"" + file + "\": its rows differ in length");
        for (char c : row) {
            const auto found = palette.find(c);
            // A clear pixel needs its own palette entry with null; no character is transparent by
            // itself.
            if (found == palette.end())
                throw BadDescription("image \"" + file + "\": \"" + std::string(1, c) + "\" is not in its palette");
            g.cells.push_back(found->second);
        }
    }
}

// Describes an image in one of two ways: "cells" gives one colour per grid cell, while "pixels"
// goes to ParsePixelArt, which replaces the cell size, grid size and inset read here.
DescribedImage ParseImage(const json &j) {
    DescribedImage d;
    d.file = SafeName(Get<std::string>(j, "file", ""));
    zvtools::CellGridImage &g = d.image;
    g.cellWidth = Get<int32_t>(j, "cellWidth", 32);
    g.cellHeight = Get<int32_t>(j, "cellHeight", 32);
    g.columns = Get<int32_t>(j, "columns", 1);
    g.rows = Get<int32_t>(j, "rows", 1);
    g.inset = Get<int32_t>(j, "inset", 0);
    // Runs before the "pixels" branch, so the size keys must be valid even when the pixel art is
    // about to replace them; left out, they default to one 32 x 32 cell.
    if (!zvtools::IsValidCellGrid(g)) throw BadDescription("image \"" + d.file + "\" has no valid size");
    if (j.contains("pixels")) {
        ParsePixelArt(j["pixels"], d.file, g);
        return d;
    }
    const json cells = Get<json>(j, "cells", json::array());
    // The product is formed in size_t, after the grid was found valid. Fewer colours than cells
    // are accepted, and the list is passed on without padding.
    if (cells.size() > size_t(g.columns) * size_t(g.rows)) throw BadDescription("image \"" + d.file + "\" has too many cells");
    for (const json &c : cells) g.cells.push_back(ParseColour(c));
    return d;
}

// A movie of flat colours made by the Theora writer: each frame's colour chosen by its index (frame
// / holdFrames), with splitHalves a second colour below the split row.
std::pair<std::string, std::vector<uint8_t>> BuildMovie(const json &j) {
    const std::string file = SafeName(Get<std::string>(j, "file", ""));
    zvtools::TheoraMovieSpec m;
    m.width = Get<int>(j, "width", m.width);
    m.height = Get<int>(j, "height", m.height);
    m.chroma = Get<int>(j, "chroma", m.chroma);
    m.frameCount = Get<int>(j, "frames", m.frameCount);
    m.holdFrames = Get<int>(j, "holdFrames", m.holdFrames);
    m.splitHalves = Get<bool>(j, "splitHalves", false);
    if (m.width < 16 || m.width > 1024 || m.height < 16 || m.height > 1024)
        throw BadDescription("movie \"" + file + "\" is 16..1024 pixels wide and high");
    if (m.chroma != 420 && m.chroma != 422 && m.chroma != 444)
        throw BadDescription("movie \"" + file + "\" has chroma 420, 422 or 444");
    // Since a frame's colour index is frame / holdFrames, zero would divide by zero. With 600
    // frames held 10 each, the indexes run from 0 to 59.
    if (m.frameCount < 1 || m.frameCount > 600 || m.holdFrames < 1)
        throw BadDescription("movie \"" + file + "\" has 1..600 frames, each colour held at least one");
    // The builder reports a refusal by an empty result, not an exception; it is turned into one
    // here so that the error names the movie.
    std::vector<uint8_t> bytes = zvtools::BuildTheoraMovie(m);
    if (bytes.empty()) throw BadDescription("movie \"" + file + "\": the encoder refused it");
    return {file, std::move(bytes)};
}

// Sets the entries {"index": value} of a settings list, growing it where needed.
template <class T> void SetIndexed(std::vector<T> &list, const json &items, const char *what) {
    // Each key is a decimal index. The list grows just far enough: with 5 entries, key "8" makes
    // it 9 long and leaves 5 to 7 zero or empty. The upper bound keeps one large key from forcing
    // a huge allocation.
    for (auto &item : items.items()) {
        int index = std::stoi(item.key());
        if (index < 0 || index > 1000) throw BadDescription(std::string(what) + " index out of range");
        if (list.size() <= static_cast<size_t>(index)) list.resize(static_cast<size_t>(index) + 1);
        list[static_cast<size_t>(index)] = item.value().get<T>();
    }
}

// Writes the named settings first and the raw "bytes", "int16" and "strings" entries last, so a
// raw entry wins over a named one for the same slot.
GameSettings ParseSettings(const json &j, bool utf8, int codePage) {
    GameSettings s;
    // These direct writes do not grow the lists as SetIndexed does, so they rely on a new
    // GameSettings already having the slots.
    s.bytes[kSettingByteCodePage] = static_cast<int8_t>(codePage);
    s.strings[kSettingStringTitle] = Get<std::string>(j, "title", "Game");
    s.bytes[kSettingByteTileSize] = Get<int8_t>(j, "tileSize", 32);
    s.bytes[kSettingByteFrameRate] = Get<int8_t>(j, "frameRate", 60);
    s.bytes[kSettingByteLanguage] = Get<int8_t>(j, "language", 0);
    s.bytes[kSettingByteScreenSizeMode] = Get<int8_t>(j, "screenSizeMode", 0);
    s.int16s[kSettingInt16ScreenWidth] = Get<int16_t>(j, "screenWidth", 640);
    s.int16s[kSettingInt16ScreenHeight] = Get<int16_t>(j, "screenHeight", 480);
    // The default version follows the text encoding: 10000 with UTF-8, 229 without. A description
    // that sets "version" itself must keep it in step with "utf8".
    s.int16s[kSettingInt16Version] = Get<int16_t>(j, "version", utf8 ? 10000 : 229);
    s.int16s[kSettingInt16EditorVersion] = Get<int16_t>(j, "editorVersion", kPlayerEditorVersion);
    std::vector<std::string> fonts = Get<std::vector<std::string>>(j, "fonts", {});
    // Fonts take strings 3 to 6 and names beyond the fourth are ignored; the next slot, 7, holds
    // the player graphic.
    for (size_t i = 0; i < fonts.size() && i < 4; ++i) s.strings[3 + i] = fonts[i];
    s.strings[7] = Get<std::string>(j, "playerGraphic", "");
    SetIndexed(s.bytes, Get<json>(j, "bytes", json::object()), "byte setting");
    SetIndexed(s.int16s, Get<json>(j, "int16", json::object()), "int16 setting");
    SetIndexed(s.strings, Get<json>(j, "strings", json::object()), "string setting");
    return s;
}

Tileset ParseTileset(const json &j) {
    Tileset t;
    t.name = Get<std::string>(j, "name", "");
    std::vector<std::string> images = Get<std::vector<std::string>>(j, "images", {});
    if (images.size() > kTilesetImageFiles) throw BadDescription("a tile set has at most 32 images");
    for (size_t i = 0; i < images.size(); ++i) t.imageFiles[i] = images[i];
    // Tags and flags replace the default lists as a whole and are not resized to fit. Unlike
    // values read through Get, an explicit null throws here.
    if (j.contains("tags")) t.tagBytes = j["tags"].get<std::vector<uint8_t>>();
    if (j.contains("flags")) t.tileFlags = j["flags"].get<std::vector<int32_t>>();
    return t;
}

// A database: [ { "name", "dataNameSource", "fields": [ { "name", "type": "int"|"string",
// "default" } ], "rowCount", "rows": [ { "name", "values": [ ... ] } ] } ].
Database ParseDatabase(const json &types, int kind) {
    Database db;
    db.kind = kind;
    for (const json &t : types) {
        std::vector<zvtools::DatabaseFieldSpec> fields;
        for (const json &f : Get<json>(t, "fields", json::array())) {
            const std::string type = Get<std::string>(f, "type", "int");
            if (type != "int" && type != "string") throw BadDescription("a field's type is \"int\" or \"string\"");
            fields.push_back({Get<std::string>(f, "name", ""), type == "string", Get<int32_t>(f, "default", 0)});
        }
        const json rows = Get<json>(t, "rows", json::array());
        // The larger of the two counts wins: "rowCount" 10 with 3 described rows makes 10 rows,
        // the last 7 without names or values from the description. It also ensures that each
        // described row has a place to be written to.
        const int count = std::max<int>(Get<int>(t, "rowCount", 0), static_cast<int>(rows.size()));
        if (count < 0 || count > kMaxDatabaseRows) throw BadDescription("a type has 0..10000 rows");
        zvtools::AddDatabaseType(db, Get<std::string>(t, "name", ""), fields, count);
        // The new type was appended, so its index is the last one.
        const int type = db.GetDatabaseTypeCount() - 1;
        db.types[static_cast<size_t>(type)].dataNameSource = Get<int32_t>(t, "dataNameSource", 0);
        for (size_t r = 0; r < rows.size(); ++r) {
            db.defs[static_cast<size_t>(type)].dataNames[r] = Get<std::string>(rows[r], "name", "");
            const json values = Get<json>(rows[r], "values", json::array());
            // Guards fields[f] below. A shorter row is fine: its remaining fields are not set
            // here.
            if (values.size() > fields.size()) throw BadDescription("a row has more values than its type has fields");
            for (size_t f = 0; f < values.size(); ++f) {
                const int row = static_cast<int>(r), field = static_cast<int>(f);
                // The declared field type picks the setter, so a number given for a string field,
                // or text for an int field, throws instead of being converted.
                if (fields[f].isString)
                    db.SetDatabaseString(type, row, field, values[f].get<std::string>());
                else
                    db.SetDatabaseInt(type, row, field, values[f].get<int32_t>());
            }
        }
    }
    return db;
}

// Runs `read` with the description's code page in force; false with `error` set when it throws.
template <class Read> bool WithDescription(const std::string &text, std::string &error, Read read) {
    // The code page is state shared beyond this call, so it is saved before anything can throw and
    // put back on both ways out. Two descriptions must not be read at the same time, or one would
    // run under the other's code page.
    const int savedCodePage = CodePageIndex.load();
    try {
        json j = json::parse(text);
        const int codePage = Get<int>(j, "codePage", 1);
        if (codePage < 0 || codePage > 6) throw BadDescription("\"codePage\" is 0..6");
        // Set before `read` runs, because the parsing and building it does should happen under the
        // description's code page. The raw number is handed on as well, for the settings byte.
        CodePageIndex = CodePageIndexFromGameByte(static_cast<int8_t>(codePage));
        read(j, codePage);
    } catch (const std::exception &e) {
        CodePageIndex = savedCodePage;
        error = e.what();
        return false;
    }
    CodePageIndex = savedCodePage;
    return true;
}

} // namespace

// Reads nothing but images and maps, so a true result says nothing about the rest of the
// description. Results are appended as they are parsed: after a failure, game keeps those that
// came before it.
bool ReadGameDescription(const std::string &text, DescribedGame &game, std::string &error) {
    return WithDescription(text, error, [&game](const json &j, int) {
        for (const json &i : Get<json>(j, "images", json::array())) game.images.push_back(ParseImage(i));
        for (const json &m : Get<json>(j, "maps", json::array())) game.maps.push_back(ParseMap(m));
    });
}

// Appends the files in a fixed order, starting with the settings and ending with the movies.
// Sections left out still give the basic data files and databases. On failure, files already
// appended stay in the list, so the caller must go by the return value.
bool BuildGameFromJson(const std::string &text, std::vector<GameFile> &files, std::string &error) {
    return WithDescription(text, error, [&files](const json &j, int codePage) {
        const bool utf8 = Get<bool>(j, "utf8", true);
        zvtools::DataFileOptions file;
        file.utf8 = utf8;
        if (j.contains("scramble")) {
            std::vector<uint8_t> seeds = j["scramble"].get<std::vector<uint8_t>>();
            if (seeds.size() != 3) throw BadDescription("\"scramble\" names three seeds");
            file.scramble = true;
            for (size_t i = 0; i < 3; ++i) file.seeds[i] = seeds[i];
        }

        zvtools::GameDatOptions game;
        game.file = file;
        // Changes just the copy used for Game.dat; the other files built with `file` keep the seed
        // as described.
        if (game.file.scramble && game.file.seeds[1] == 'M') game.file.seeds[1] = 'N';
        const json settings = Get<json>(j, "settings", json::object());
        game.assembled = Get<std::string>(settings, "assembled", "");
        files.push_back({"BasicData/Game.dat", zvtools::BuildGameDat(ParseSettings(settings, utf8, codePage), game)});

        std::vector<CommonEvent> events;
        // The size is read before the push, so ids run 0, 1, 2 in list order.
        for (const json &e : Get<json>(j, "commonEvents", json::array()))
            events.push_back(ParseCommonEvent(e, static_cast<int32_t>(events.size())));
        // An empty list gets one default event, and the tile sets below are treated the same way,
        // so neither file is built from nothing.
        if (events.empty()) events.emplace_back();
        zvtools::CommonEventDatOptions common;
        common.file = file;
        files.push_back({"BasicData/CommonEvent.dat", zvtools::BuildCommonEventDat(events, common)});

        const json tilesets = Get<json>(j, "tilesets", json::object());
        std::vector<Tileset> sets;
        for (const json &t : Get<json>(tilesets, "list", json::array())) sets.push_back(ParseTileset(t));
        if (sets.empty()) sets.emplace_back();
        files.push_back({"BasicData/TileSetData.dat", zvtools::BuildTilesetDat(sets, Get<int>(tilesets, "version", 4), file)});

        for (const json &m : Get<json>(j, "maps", json::array())) {
            zvtools::MapFileOptions o;
            o.file = file;
            // "noTiles" affects only the writing. The map is parsed in full either way, so a bad
            // tile still fails.
            o.writeLayers = !Get<bool>(m, "noTiles", false);
            files.push_back({SafeName(Get<std::string>(m, "file", "")), zvtools::BuildMapFile(ParseMap(m), o)});
        }
        const json databases = Get<json>(j, "databases", json::object());
        const struct {
            const char *key;
            const char *name;
            int kind;
        } kDatabases[] = {{"user", kUserDatabaseName, kUserDatabase},
                          {"variable", kVariableDatabaseName, kVariableDatabase},
                          {"system", kSystemDatabaseName, kSystemDatabase}};
        // Each database becomes a pair of files from the same Database. The project file gets its
        // format byte from the options used for the data file, so the two agree. An absent
        // database still produces both, with no types.
        for (const auto &d : kDatabases) {
            Database db = ParseDatabase(Get<json>(databases, d.key, json::array()), d.kind);
            zvtools::DatabaseFileOptions o;
            o.file = file;
            files.push_back({std::string(d.name) + ".dat", zvtools::BuildDatabaseDat(db, o)});
            files.push_back({std::string(d.name) + ".project", zvtools::BuildDatabaseProject(db, o.formatByte, utf8)});
        }
        // Each of these files numbers its events from 0 on its own. An empty list stays empty
        // here, and the scramble seeds are not applied, since the builder is given just the
        // encoding.
        for (const json &c : Get<json>(j, "commonFiles", json::array())) {
            std::vector<CommonEvent> list;
            for (const json &e : Get<json>(c, "events", json::array()))
                list.push_back(ParseCommonEvent(e, static_cast<int32_t>(list.size())));
            files.push_back({SafeName(Get<std::string>(c, "file", "")), zvtools::BuildCommonFile(list, utf8)});
        }
        for (const json &i : Get<json>(j, "images", json::array())) {
            const DescribedImage image = ParseImage(i);
            files.push_back({image.file, zvtools::BuildCellGridPng(image.image)});
        }
        for (const json &m : Get<json>(j, "movies", json::array())) {
            auto movie = BuildMovie(m);
            files.push_back({std::move(movie.first), std::move(movie.second)});
        }
    });
}
