#!/usr/bin/env python3
"""Writes the long-text seeds of the game-data fuzz targets: a game whose title, title supplement,
window title templates, font names, file names, database names and values, common-event, tile-set
and map names are thousands of characters long (ASCII, Japanese and characters outside the basic
plane), written by the project's game writer (build/<preset>/gamewriter; run after a native build,
`native-asan` by default, or name the build folder), in UTF-8 and again in the Japanese code page.
Each file goes to the corpus of the target that reads it:

  fuzz_gamedat       BasicData/Game.dat
  fuzz_database      a little-endian uint16 length, DataBase.dat, then DataBase.project
  fuzz_commonevent   BasicData/CommonEvent.dat
  fuzz_tileset       BasicData/TileSetData.dat
  fuzz_mapfile       the map file
"""
import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def text(unit, count):
    return unit * count


def describe(utf8):
    # The Japanese code page has no characters outside the basic plane: the code-page game keeps
    # to ASCII and kana.
    japanese = "\u3042\u30c6\u6f22"  # "あテ漢"
    wide = japanese + ("\U00020bb7" if utf8 else "")
    # The basic settings carry the longest texts; the larger files texts of a few hundred to a
    # thousand characters, which keep their targets' runs short.
    longest_ascii = text("T", 5000)
    longest_japanese = text(wide, 1250)
    long_ascii = text("T", 1000)
    long_japanese = text(wide, 256)
    long_name = text("n", 300)
    return {
        "utf8": utf8,
        "codePage": 1,
        "settings": {
            "title": longest_ascii if utf8 else longest_japanese,
            "tileSize": 32,
            "fonts": [text("F", 1000), text(japanese, 400), text("G", 256), text("H", 31)],
            "playerGraphic": "CharaChip/" + long_name + ".png",
            "strings": {
                "8": longest_japanese,
                "9": "Picture/" + text("b", 1000) + ".png",
                "10": "Picture/" + text("g", 250) + "<LIGHT>.png",
                "11": text("<TITLE>", 300) + " <GUAGE>",
                "12": text("<TITLE><TITLE_PLUS>", 50),
            },
        },
        "tilesets": {
            "version": 4,
            "list": [{"name": long_japanese, "images": ["MapChip/" + long_name + ".png", "AutoTile/" + text("a", 1000) + ".png"]}],
        },
        "commonEvents": [
            {
                "name": long_japanese,
                "trigger": 0,
                "memo": long_ascii,
                "selfNames": {"0": text("s", 1000)},
                "commands": [
                    {"code": 101, "strings": [long_japanese]},
                    {"code": 122, "args": [3000009, 0x600, 0], "strings": [text("f", 1000) + ".txt"]},
                ],
            }
        ],
        "databases": {
            "user": [
                {
                    "name": long_japanese,
                    "fields": [{"name": text("K", 1000), "type": "string"},
                               {"name": long_japanese, "type": "int"}],
                    "rowCount": 2,
                    "rows": [{"name": long_japanese, "values": [long_japanese, 7]},
                             {"name": text("r", 1000), "values": [text("v", 2000), 8]}],
                }
            ]
        },
        "maps": [
            {
                "file": "MapData/Map000.mps",
                "name": long_japanese,
                "tileset": 0,
                "width": 20,
                "height": 15,
                "events": [{"id": 0, "name": long_ascii, "x": 1, "y": 1,
                            "pages": [{"graphicFile": "CharaChip/" + long_name + ".png",
                                       "commands": [{"code": 101, "strings": [long_japanese]}]}]}],
            }
        ],
    }


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "native-asan"
    writer = build / "gamewriter"
    if not os.access(writer, os.X_OK):
        sys.exit(f"make-longtext-seeds: build the native preset first ({writer} is missing)")
    corpus = ROOT / "fuzz" / "corpus"
    for utf8, suffix in ((True, "utf8"), (False, "cp932")):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            description = folder / "long.json"
            description.write_text(json.dumps(describe(utf8), ensure_ascii=False), encoding="utf-8")
            subprocess.run([str(writer), str(description), str(folder / "game")], check=True,
                           stdout=subprocess.DEVNULL)
            data = folder / "game" / "Data"
            basic = data / "BasicData"
            seeds = {
                "fuzz_gamedat": (basic / "Game.dat").read_bytes(),
                "fuzz_commonevent": (basic / "CommonEvent.dat").read_bytes(),
                "fuzz_tileset": (basic / "TileSetData.dat").read_bytes(),
                "fuzz_mapfile": (data / "MapData" / "Map000.mps").read_bytes(),
            }
            dat = (basic / "DataBase.dat").read_bytes()
            if len(dat) > 0xFFFF:
                sys.exit("make-longtext-seeds: DataBase.dat does not fit the database seed's length")
            seeds["fuzz_database"] = struct.pack("<H", len(dat)) + dat + (basic / "DataBase.project").read_bytes()
            for target, data_bytes in seeds.items():
                path = corpus / target / f"long_texts_{suffix}.bin"
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data_bytes)
                print(f"{path.relative_to(ROOT)} ({len(data_bytes)} bytes)")


if __name__ == "__main__":
    main()
