#!/usr/bin/env python3
"""Makes the sounds a game description names ("sounds", tools/lib/GameDescription.h): each one a
WAVE file of tools/wavegen (its "wave" arguments), encoded to Ogg Vorbis by Debian's oggenc (its
"encoder" arguments) into the game's data folder.

    make-game-sounds.py description.json data-folder path/to/wavegen
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make-game-sounds.py description.json data-folder wavegen")
    description, data, wavegen = sys.argv[1:]
    with open(description, encoding="utf-8") as f:
        sounds = json.load(f).get("sounds", [])
    with tempfile.TemporaryDirectory() as work:
        for sound in sounds:
            name = sound["file"]
            if name.startswith("/") or ".." in name or not name.endswith(".ogg"):
                sys.exit("make-game-sounds: %s: a sound is an .ogg file below the data folder" % name)
            wav = os.path.join(work, "sound.wav")
            out = os.path.join(data, name)
            os.makedirs(os.path.dirname(out), exist_ok=True)
            subprocess.run([wavegen, wav] + shlex.split(sound.get("wave", "")), check=True)
            subprocess.run(["oggenc", "-Q"] + shlex.split(sound.get("encoder", "")) + ["-o", out + ".part", wav],
                           check=True)
            os.replace(out + ".part", out)
            print("%s (%d bytes)" % (out, os.path.getsize(out)))


if __name__ == "__main__":
    main()
