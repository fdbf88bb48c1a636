// The kiropack command (tools/kiropack/main.cpp runs it): packs a folder into a resource archive,
// lists an archive, extracts one. Here so that the tests run it as the tool does.
//
//   kiropack pack <folder> <archive> [options]
//   kiropack list <archive> [--key TEXT]
//   kiropack extract <archive> <folder> [--key TEXT] [--overwrite]
//
// Options of pack:
//   --key TEXT        key text (default: the built-in one)
//   --no-cipher       store nothing enciphered
//   --span KB         Huffman-code only the first and last KB of larger streams (0..254; 255 = all)
//   --store | --lz | --huffman | --lz-huffman
//                     one coding for every file (default: LZ and Huffman where they pay)
//   --code-page N     code page of the names (65001, 932, 1200, ...; default 65001)
//   --key-type N      the key type kept in the header (0, 300, 314)
//   --plain-table     store the table block without compression
// Option of extract:
//   --overwrite       replace files that exist in the folder (else they are left and reported)
#pragma once

#include <string>
#include <vector>

// Exit codes: done; refused or failed (each with a message); a wrong command line.
enum { KIROPACK_DONE = 0, KIROPACK_FAILED = 1, KIROPACK_USAGE = 2 };

// Runs one command; `args` are the arguments after the program's name. What the tool prints goes
// to *out, its messages to *err. Returns the exit code.
int RunKiroPack(const std::vector<std::string> &args, std::string *out, std::string *err);
