#!/usr/bin/env python3
"""Message catalogue tool: keeps the engine's message rows (Japanese key, English text).

Sub-commands:
  extract   read the catalogue document (a markdown list of every key, with the English texts it
            quotes) and write the rows file, keeping English texts already written for the other rows;
  generate  write the C++ table engine/text/MessageCatalogueRows.cpp from the rows file;
  check     check the rows file: every row has an English text, no key twice, and every English text
            carries its key's printf placeholders in the key's order.

In the document's lists, \\r is a carriage return and \\n a line feed; every other backslash belongs to
the key as written (for instance the message-code names \\v, \\self, \\f, \\cE). Keys are kept byte for
byte; the rows file is JSON so that a literal backslash and a control character stay distinct.
"""
import argparse
import json
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEFAULT_ROWS = REPO / "engine" / "text" / "MessageCatalogueRows.json"
DEFAULT_OUT = REPO / "engine" / "text" / "MessageCatalogueRows.cpp"

KEY_ITSELF = "(English text: the key itself)"


def unescape_doc(text):
    """The document's notation: \\r and \\n are control characters, any other backslash is literal."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in "rn":
            out.append("\r" if text[i + 1] == "r" else "\n")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def section(lines, heading_re):
    """The lines of the first top-level section whose heading matches heading_re."""
    start = None
    for i, line in enumerate(lines):
        if start is None:
            if re.match(heading_re, line):
                start = i
        elif line.startswith("# "):
            return lines[start:i]
    if start is None:
        raise SystemExit(f"no section matching {heading_re!r}")
    return lines[start:]


def quoted_item(line):
    """'- "key" trailing' -> (key text as written, trailing). The key runs to the last quote."""
    m = re.match(r'^- "(.*)"(.*)$', line)
    if not m:
        return None
    body, trailing = m.group(1), m.group(2).strip()
    # A trailing note never holds a quote, so the greedy match ends at the key's closing quote.
    return body, trailing


def parse_catalogue(doc_lines):
    sec = section(doc_lines, r"^# .*: Message catalogue\s*$")
    rows, quoted = [], {}
    group = None
    declared = {}
    in_telling = in_keys = False
    game_ini_english = None
    for line in sec:
        line = line.rstrip("\n")
        if line.startswith("English texts of telling rows"):
            in_telling = True
            continue
        if line.startswith("Every key, in the order of the list"):
            in_telling, in_keys = False, True
            continue
        if line.startswith("**Interfaces**"):
            break
        if in_telling and line.startswith("- "):
            m = re.match(r'^- "(.*)" → "(.*)"(?: \(.*\))?$', line)
            if m:
                quoted[unescape_doc(m.group(1))] = unescape_doc(m.group(2))
                continue
            m = re.match(r'^- the Game\.ini template .* → "(.*)"$', line)
            if m:
                game_ini_english = unescape_doc(m.group(1))
                continue
            raise SystemExit(f"unread line in the quoted English texts: {line}")
        if in_keys:
            m = re.match(r"^\*(.*) \((\d+) rows\):\*$", line)
            if m:
                group = {"title": m.group(1)}
                declared[m.group(1)] = int(m.group(2))
                continue
            if line.startswith("- "):
                item = quoted_item(line)
                if item is None:
                    raise SystemExit(f"unread key line: {line}")
                body, trailing = item
                key_itself = KEY_ITSELF in trailing
                rest = trailing.replace(KEY_ITSELF, "").strip()
                if rest and not re.fullmatch(r"\(subsystems [0-9, ]+\)", rest):
                    raise SystemExit(f"unread note {rest!r} in: {line}")
                rows.append({"key": unescape_doc(body), "group": group["title"], "keyItself": key_itself})
    for title, count in declared.items():
        got = sum(r["group"] == title for r in rows)
        if got != count:
            raise SystemExit(f"group {title!r} declares {count} rows, the list has {got}")
    if game_ini_english is not None:
        ini = [r["key"] for r in rows if r["key"].startswith("Start=%d\nSoftModeFlag=")]
        if len(ini) != 1:
            raise SystemExit("the Game.ini template row was not found once")
        quoted[ini[0]] = game_ini_english
    return rows, quoted


def parse_wide_table(doc_lines):
    """Rows of the wide lookup's table of callers whose English column is a quoted text."""
    sec = section(doc_lines, r"^# .*: Wide message catalogue\s*$")
    quoted, described = {}, []
    for line in sec:
        m = re.match(r'^\| "(.*?)" \| (.*?) \| .* \|$', line.rstrip("\n"))
        if not m:
            continue
        key, english = unescape_doc(m.group(1)), m.group(2)
        if english.startswith('"') and english.endswith('"'):
            quoted[key] = unescape_doc(english[1:-1])
        else:
            described.append(key)
    return quoted, described


PLACEHOLDER = re.compile(r"%(?:[-+ #0]*)(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:I64|ll|l|h|hh|z|j|t|L)?([diouxXeEfgGcsSp%])|%")


def placeholders(text):
    """The printf placeholders of a text in order; a lone % (as in "[%]") counts as itself."""
    return [m.group(0) for m in PLACEHOLDER.finditer(text)]


TAG = re.compile(r"<(?:TITLE|TITLE_PLUS|SOFT|GUAGE)>")


def check_rows(rows):
    problems = []
    seen = {}
    for i, r in enumerate(rows):
        key, en = r["key"], r.get("en")
        if key in seen:
            problems.append(f"row {i}: key repeats row {seen[key]}: {key!r}")
        seen[key] = i
        if not en:
            problems.append(f"row {i}: no English text: {key!r}")
            continue
        if placeholders(key) != placeholders(en):
            problems.append(f"row {i}: placeholders {placeholders(key)} != {placeholders(en)}: {key!r} -> {en!r}")
        if TAG.findall(key) != TAG.findall(en):
            problems.append(f"row {i}: title tags differ: {key!r} -> {en!r}")
        if r.get("keyItself") and en != key:
            problems.append(f"row {i}: English must be the key itself: {key!r}")
        if r.get("origin") == "translated" and en == key and not key.isascii():
            problems.append(f"row {i}: translated row keeps its Japanese key: {key!r}")
        if "\t" in en or "\0" in en:
            problems.append(f"row {i}: control character in English text")
    return problems


def cmd_extract(args):
    doc_lines = Path(args.doc).read_text(encoding="utf-8").splitlines()
    rows, quoted = parse_catalogue(doc_lines)
    if args.wide_doc:
        wide_lines = Path(args.wide_doc).read_text(encoding="utf-8").splitlines()
        wquoted, described = parse_wide_table(wide_lines)
        keys = {r["key"] for r in rows}
        for k in list(wquoted) + described:
            if k not in keys:
                raise SystemExit(f"a key of the wide table is not in the list: {k!r}")
        for k, v in wquoted.items():
            if k in quoted and quoted[k] != v:
                raise SystemExit(f"two quoted English texts for {k!r}")
            quoted[k] = v
    old = {}
    rows_path = Path(args.rows)
    if rows_path.exists():
        for r in json.loads(rows_path.read_text(encoding="utf-8")):
            old[r["key"]] = r
    for k in quoted:
        if k not in {r["key"] for r in rows}:
            raise SystemExit(f"a quoted English text names no key: {k!r}")
    out = []
    missing = 0
    for r in rows:
        row = {"key": r["key"]}
        if r["key"] in quoted:
            row["en"], row["origin"] = quoted[r["key"]], "quoted"
        elif r["keyItself"]:
            row["en"], row["origin"] = r["key"], "key"
        else:
            prev = old.get(r["key"], {})
            row["en"], row["origin"] = prev.get("en", ""), "translated"
            missing += not row["en"]
        row["group"] = r["group"]
        out.append(row)
    rows_path.write_text(json.dumps(out, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    n_quoted = sum(r["origin"] == "quoted" for r in out)
    n_itself = sum(r["origin"] == "key" for r in out)
    print(f"{len(out)} rows: {n_quoted} quoted, {n_itself} keep their key, {missing} without English yet")


def c_literal(text):
    """A narrow C++ literal whose bytes are the UTF-8 form of text. Non-ASCII stays readable (the
    build compiles sources as UTF-8 with a UTF-8 execution character set); backslash, quote and the
    control characters are escaped, and a '?' after '?' is escaped so that no trigraph can form."""
    out = ['"']
    prev = ""
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "?" and prev == "?":
            out.append("\\?")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\{ord(ch):03o}")
        else:
            out.append(ch)
        prev = ch
    out.append('"')
    return "".join(out)


def cmd_generate(args):
    rows = json.loads(Path(args.rows).read_text(encoding="utf-8"))
    problems = check_rows(rows)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        raise SystemExit(f"{len(problems)} problems; nothing written")
    lines = [
        "// Generated by tools/msgcat/msgcat.py generate from MessageCatalogueRows.json; do not edit by hand.",
        "// Each row: the Japanese key, byte for byte as the engine passes it, and its English text.",
        '#include "MessageCatalogue.h"',
        "",
        "const MessageCatalogueRow MessageCatalogueRows[] = {",
    ]
    group = None
    for r in rows:
        if r["group"] != group:
            group = r["group"]
            lines.append(f"    // {group}")
        lines.append(f"    {{{c_literal(r['key'])},")
        lines.append(f"     {c_literal(r['en'])}}},")
    lines += [
        "};",
        "",
        "const size_t MessageCatalogueRowCount = sizeof(MessageCatalogueRows) / sizeof(MessageCatalogueRows[0]);",
        "",
    ]
    Path(args.out).write_text("\n".join(lines), encoding="utf-8")
    print(f"wrote {len(rows)} rows to {args.out}")


def cmd_check(args):
    rows = json.loads(Path(args.rows).read_text(encoding="utf-8"))
    problems = check_rows(rows)
    print("\n".join(problems) if problems else f"{len(rows)} rows, no problems")
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("extract")
    p.add_argument("--doc", required=True, help="document with the list of every key")
    p.add_argument("--wide-doc", help="document with the wide lookup's table of callers")
    p.add_argument("--rows", default=str(DEFAULT_ROWS))
    p = sub.add_parser("generate")
    p.add_argument("--rows", default=str(DEFAULT_ROWS))
    p.add_argument("--out", default=str(DEFAULT_OUT))
    p = sub.add_parser("check")
    p.add_argument("--rows", default=str(DEFAULT_ROWS))
    args = ap.parse_args()
    return {"extract": cmd_extract, "generate": cmd_generate, "check": cmd_check}[args.cmd](args) or 0


if __name__ == "__main__":
    sys.exit(main())
