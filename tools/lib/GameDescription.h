// The JSON description of a game and its translation into data files.
//
// {
//   "utf8": true,                    strings in UTF-8 (false: in the code page of "codePage")
//   "codePage": 1,                   locale-table index of the game (also setting byte 17)
//   "scramble": [s1, s2, s3],        optional: scramble every file with these seeds
//   "settings": { "title": "...", "tileSize": 32, "frameRate": 60, "screenWidth": 640,
//                 "screenHeight": 480, "screenSizeMode": 0, "language": 0, "version": 229,
//                 "editorVersion": 314, "fonts": ["..."], "playerGraphic": "...",
//                 "bytes": {"index": value}, "int16": {"index": value}, "strings": {"index": "text"},
//                 "assembled": "..." },
//   "tilesets": { "version": 4, "list": [ { "name": "...", "images": ["..."], "tags": [..],
//                                            "flags": [..] } ] },
//   "images": [ { "file": "MapChip/x.png", "cellWidth": 32, "cellHeight": 32, "columns": 8,
//                 "rows": 1, "inset": 0, "cells": ["#RRGGBB", "#RRGGBBAA", null, ..] },
//               { "file": "CharaChip/y.png", "pixels": { "palette": { "a": "#RRGGBB", ".": null },
//                                                         "rows": ["a.a", ..], "scale": 1 } } ],
//   "sounds": [ { "file": "BGM/x.ogg", "wave": "wavegen arguments", "encoder": "oggenc arguments" } ],
//   "movies": [ { "file": "Picture/x.ogv", "width": 64, "height": 48, "chroma": 420, "frames": 10,
//                 "holdFrames": 1, "splitHalves": false } ],
//   "commonEvents": [ event ],
//   "commonFiles": [ { "file": "Events/x.common", "events": [ event ] } ],
//   "databases": { "user": [ type ], "variable": [ type ], "system": [ type ] },
//   "maps": [ { "file": "MapData/Map001.mps", "name": "...", "tileset": 0, "width": 20,
//               "height": 15, "fill": [t0, t1, t2], "noTiles": false,
//               "tiles": [ { "layer": 0, "x": 1, "y": 2, "tile": 5 } ],
//               "autotiles": [ { "layer": 0, "x": 1, "y": 2, "width": 3, "height": 3, "autotile": 0 } ],
//               "events": [ { "id": 1, "name": "...", "x": 0, "y": 0, "options": [..],
//                             "pages": [ page ] } ] } ]
// }
// event:   { "name", "trigger", "conditionVariable", "conditionValue", "compare", "memo",
//            "returnSlot", "selfNames": {"slot": "name"}, "commands": [ command ] }
// page:    { "graphic", "graphicFile", "direction", "pattern", "opacity", "blend", "startType",
//            "conditions": [ { "variable": id, "compare": ">=", "value": v } ],
//            "route": route, "commands": [ command ], "options": [..] }
// command: { "code": 101, "args": [..], "indent": 0, "strings": [".."], "route": route }
// route:   { "type", "animationSpeed", "speed", "frequency", "flags", "option5",
//            "commands": [ { "code", "args": [..], "text" } ] }
// type:    { "name", "dataNameSource", "fields": [ { "name", "type": "int" | "string", "default" } ],
//            "rowCount", "rows": [ { "name", "values": [ .. ] } ] }
// "compare" is one of ">", ">=", "==", "<=", "<", "!=", "&".
// An image is a grid of cells drawn by the writer (tools/lib/ImageFileWriter.h, CellGridImage), each
// cell one colour (null: clear) inside a clear margin of "inset" pixels, written as a PNG. An image
// given by "pixels" is drawn pixel by pixel: each character of a row is one pixel in the palette's
// colour for it, drawn as a "scale" x "scale" square (a grid of cells that size). The "sounds" are
// not written by this writer: the build makes each with tools/wavegen and Debian's oggenc
// (scripts/make-game-sounds.py). A map's
// "autotiles" fill rectangles with the tile set's autotile image "autotile" (0-based) and join
// their edges with the engine's own pattern rule (scene/MapChipCommands.h); tiles and fills apply
// in the order given, fills after the tiles. A movie is an Ogg Theora file of flat colours
// (tools/lib/TheoraFileWriter.h): frame f shows the colour of index f / holdFrames, and with
// "splitHalves" its bottom half that of the index + 100.
#pragma once

#include "GameWriter.h"
#include "ImageFileWriter.h"

#include <string>
#include <vector>

struct GameFile {
    std::string name; // below the data folder
    std::vector<uint8_t> bytes;
};

struct DescribedImage {
    std::string file; // below the data folder
    zvtools::CellGridImage image;
};
// What a running game is compared with: its pictures and its maps as written.
struct DescribedGame {
    std::vector<DescribedImage> images;
    std::vector<MapData> maps;
};
// Reads the pictures and maps of a description. False with `error` set when it is not valid.
bool ReadGameDescription(const std::string &json, DescribedGame &game, std::string &error);

// Builds the files of the game. False with `error` set when the description is not valid.
bool BuildGameFromJson(const std::string &json, std::vector<GameFile> &files, std::string &error);
