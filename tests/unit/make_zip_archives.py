#!/usr/bin/env python3
"""The zip archives of the unzip tests: python3 make_zip_archives.py OUTFOLDER

Archives as real tools write them, which the unpack must take: Python's zipfile deflated and
stored, written to a stream that cannot seek (data descriptors after the data), with zip64 extra
fields and zip64 end records, and with both; the `zip` tool on a folder, to a pipe (data
descriptors), and from its standard input (a zip64 extra field and a zip64 data descriptor). Each
of them but the last holds the tree TREE, folders with and without their own entries included.
Empty archives, which hold only their end record: as zipfile writes one, with a comment, and as
the zip tool leaves one when its last entry is deleted. NAMES, entries whose names real patches
ship, by zipfile. Archives with the longest comment (65,535 bytes), which puts their end record
more than 65,535 bytes from their end: of TREE, with and without zip64 end records, and empty.

Damaged archives, which the unpack must refuse, each made from a good one by changing the fields
its name says, and each holding "ok.txt" first: an entry that declares 1,000 bytes and holds a
stream of 10 (its CRC-32 that of the 1,000), three entries that declare 268,435,456 bytes and
hold 17 (beside a stored entry that keeps the archive within the unpack's ratio), a CRC-32 that
differs from the data's, a deflate stream cut short, bytes after the end of a deflate stream, a
stored entry whose two sizes differ, a local header whose size or name differs from the central
directory's, a zip64 extra field whose size differs, and a data descriptor whose CRC-32 differs.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# The tree of the good archives: a folder entry of its own ("empty/"), folders only along names.
TREE = {
    "a.txt": b"first entry\r\n" * 100,
    "sub/b.txt": b"second entry",
    "sub/deeper/c.bin": bytes((i * 7) % 251 for i in range(5000)),
}
FOLDERS = ["empty/"]
# Names that are no path out of the folder and that Windows creates as they stand.
NAMES = {
    "100%.png": b"percent",
    "Thanks...txt": b"dots",
    "v1..2/a.txt": b"dots in a folder",
    "..a/b..c": b"dots before and between",
}


class Unseekable(io.RawIOBase):
    """A stream that cannot seek or tell, as a pipe: zipfile writes data descriptors to it."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


# The longest comment an archive can have.
LONGEST_COMMENT = (b"A comment of the longest length. " * 2000)[:65535]


def with_zipfile(method, stream=False, zip64=False, comment=b""):
    out = Unseekable() if stream else io.BytesIO()
    limit = zipfile.ZIP_FILECOUNT_LIMIT
    if zip64:
        # Zip64 end records are written for more than this many entries.
        zipfile.ZIP_FILECOUNT_LIMIT = 1
    try:
        with zipfile.ZipFile(out, "w", method) as z:
            z.comment = comment
            for name in FOLDERS:
                z.writestr(zipfile.ZipInfo(name), b"")
            for name, data in TREE.items():
                info = zipfile.ZipInfo(name)
                info.compress_type = method
                with z.open(info, "w", force_zip64=zip64) as f:
                    f.write(data)
    finally:
        zipfile.ZIP_FILECOUNT_LIMIT = limit
    return bytes(out.data) if stream else out.getvalue()


def empty_with_zipfile(comment=b""):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.comment = comment
    return out.getvalue()


def empty_with_zip_tool(folder):
    """The zip tool's archive of one file after that entry was deleted."""
    target = os.path.join(folder, "..", "empty.zip")
    subprocess.run(["zip", "-q", target, "a.txt"], cwd=folder, check=True)
    subprocess.run(["zip", "-q", "-d", target, "a.txt"], cwd=folder, check=True, stderr=subprocess.DEVNULL)
    with open(target, "rb") as f:
        data = f.read()
    os.remove(target)
    return data


def names_with_zipfile():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in NAMES.items():
            z.writestr(name, data)
    return out.getvalue()


def with_zip_tool(arguments, folder, stdin=None):
    """The bytes the zip tool writes to its standard output (a pipe) or to a file."""
    if "-" in arguments:
        return subprocess.run(["zip", "-q"] + arguments, cwd=folder, input=stdin, stdout=subprocess.PIPE,
                              check=True).stdout
    target = os.path.join(folder, "..", "out.zip")
    subprocess.run(["zip", "-q"] + arguments + [target, "."], cwd=folder, check=True)
    with open(target, "rb") as f:
        data = f.read()
    os.remove(target)
    return data


# ---- Damage: the archives' own fields, found and changed in place --------------------------------

def entries(data):
    """Each entry's central directory record offset, local header offset and name."""
    end = data.rindex(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    at, found = start, []
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        found.append((at, local, data[at + 46:at + 46 + name_length].decode()))
        at += 46 + name_length + extra_length + comment_length
    return found


def record(data, name):
    for central, local, n in entries(data):
        if n == name:
            return central, local
    raise KeyError(name)


def data_start(data, local):
    name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
    return local + 30 + name_length + extra_length


def put32(data, at, value):
    struct.pack_into("<I", data, at, value)


def set_sizes(data, name, packed=None, size=None, crc=None, local=True, central=True):
    central_at, local_at = record(data, name)
    for at, on in ((local_at + 14, local), (central_at + 16, central)):
        if not on:
            continue
        if crc is not None:
            put32(data, at, crc)
        if packed is not None:
            put32(data, at + 4, packed)
        if size is not None:
            put32(data, at + 8, size)


def archive(entries_, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries_:
            z.writestr(name, data)
    return bytearray(out.getvalue())


def replace_data(data, name, packed):
    """The entry's packed data replaced by `packed`, its packed size in both records set to match."""
    central_at, local_at = record(data, name)
    start = data_start(data, local_at)
    old_packed = struct.unpack_from("<I", data, central_at + 20)[0]
    new = bytearray(data[:start] + packed + data[start + old_packed:])
    delta = len(packed) - old_packed
    # The records after the data move by the difference.
    end = new.rindex(b"PK\x05\x06")
    count, size, dir_start = struct.unpack_from("<HII", new, end + 10)
    put32(new, end + 16, dir_start + delta)
    at = dir_start + delta
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", new, at + 28)
        offset = struct.unpack_from("<I", new, at + 42)[0]
        if offset > local_at:
            put32(new, at + 42, offset + delta)
        at += 46 + name_length + extra_length + comment_length
    set_sizes(new, name, packed=len(packed))
    return new


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def damaged():
    ok = ("ok.txt", b"fine")
    made = {}

    full = b"0123456789" * 100
    d = archive([ok, ("short.txt", full)])
    made["short-entry.zip"] = replace_data(d, "short.txt", deflate(full[:10]))

    # Three entries of 17 bytes that say 268,435,456; a stored entry keeps the archive above a
    # two-hundredth of what they declare.
    short = b"seventeen bytes!!"
    d = archive([ok] + [("big%d.bin" % i, short) for i in range(3)] + [("pad.bin", bytes((i * 31 + 7) % 256 for i in range(4_300_000)))], zipfile.ZIP_STORED)
    for i in range(3):
        name = "big%d.bin" % i
        d = replace_data(d, name, deflate(short))
        set_sizes(d, name, size=268_435_456)
        central_at, local_at = record(d, name)
        for at in (local_at + 8, central_at + 10):
            struct.pack_into("<H", d, at, 8)
    made["short-entries-268mb.zip"] = d

    d = archive([ok, ("crc.txt", b"the right bytes")], zipfile.ZIP_STORED)
    central_at, local_at = record(d, "crc.txt")
    d[data_start(d, local_at)] ^= 0x20
    made["bad-crc.zip"] = d

    text = b"a deflate stream cut short " * 50
    d = archive([ok, ("cut.txt", text)])
    made["cut-deflate.zip"] = replace_data(d, "cut.txt", deflate(text)[:-8])

    d = archive([ok, ("tail.txt", text)])
    made["bytes-after-deflate.zip"] = replace_data(d, "tail.txt", deflate(text) + b"\0\0\0\0")

    d = archive([ok, ("stored.txt", b"stored bytes")], zipfile.ZIP_STORED)
    set_sizes(d, "stored.txt", size=len(b"stored bytes") - 2)
    made["stored-sizes-differ.zip"] = d

    d = archive([ok, ("local.txt", b"local header")])
    set_sizes(d, "local.txt", size=len(b"local header") + 1, central=False)
    made["local-size.zip"] = d

    d = archive([ok, ("name1.txt", b"local name")])
    central_at, local_at = record(d, "name1.txt")
    d[local_at + 30 + 4] = ord("2")
    made["local-name.zip"] = d

    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(*ok)
        with z.open("z64.txt", "w", force_zip64=True) as f:
            f.write(b"zip64 sizes")
    d = bytearray(out.getvalue())
    central_at, local_at = record(d, "z64.txt")
    name_length = struct.unpack_from("<H", d, local_at + 26)[0]
    struct.pack_into("<Q", d, local_at + 30 + name_length + 4, len(b"zip64 sizes") + 1)
    made["zip64-local-size.zip"] = d

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(*ok)
        with z.open("described.txt", "w") as f:
            f.write(b"a data descriptor follows")
    d = bytearray(stream.data)
    central_at, local_at = record(d, "described.txt")
    packed = struct.unpack_from("<I", d, central_at + 20)[0]
    at = data_start(d, local_at) + packed
    assert d[at:at + 4] == b"PK\x07\x08"
    d[at + 4] ^= 0x01
    made["descriptor-crc.zip"] = d
    return made


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = {
        "zipfile-deflated.zip": with_zipfile(zipfile.ZIP_DEFLATED),
        "zipfile-stored.zip": with_zipfile(zipfile.ZIP_STORED),
        "zipfile-descriptors.zip": with_zipfile(zipfile.ZIP_DEFLATED, stream=True),
        "zipfile-zip64.zip": with_zipfile(zipfile.ZIP_DEFLATED, zip64=True),
        "zipfile-zip64-descriptors.zip": with_zipfile(zipfile.ZIP_DEFLATED, stream=True, zip64=True),
        "zipfile-empty.zip": empty_with_zipfile(),
        "zipfile-empty-comment.zip": empty_with_zipfile(b"nothing inside"),
        "zipfile-names.zip": names_with_zipfile(),
        "zipfile-long-comment.zip": with_zipfile(zipfile.ZIP_DEFLATED, comment=LONGEST_COMMENT),
        "zipfile-zip64-long-comment.zip": with_zipfile(zipfile.ZIP_DEFLATED, zip64=True, comment=LONGEST_COMMENT),
        "zipfile-empty-long-comment.zip": empty_with_zipfile(LONGEST_COMMENT),
    }
    work = tempfile.mkdtemp()
    try:
        tree = os.path.join(work, "tree")
        for name in FOLDERS:
            os.makedirs(os.path.join(tree, name), exist_ok=True)
        for name, data in TREE.items():
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        made["zip-tool.zip"] = with_zip_tool(["-r"], tree)
        made["zip-tool-pipe.zip"] = with_zip_tool(["-r", "-", "."], tree)
        made["zip-tool-stdin.zip"] = with_zip_tool(["-", "-"], tree, stdin=b"from standard input\n")
        made["zip-tool-empty.zip"] = empty_with_zip_tool(tree)
    finally:
        shutil.rmtree(work)
    made.update(damaged())
    for name, data in made.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
