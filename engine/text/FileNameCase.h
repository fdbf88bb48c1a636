// The letter case Windows compares file names in: two names are one file's when they are equal
// once each UTF-16 code unit is upper-cased on its own, by Unicode's simple one-to-one mapping
// ("é" and "É", "д" and "Д", "ａ" and "Ａ" are one name; "ß" and "SS" are two, and so are "ı" and
// "I", whose mapping does not go back). The table is generated (tools/casefold).
#pragma once

#include <string>
#include <string_view>

// The upper case of one UTF-16 code unit as Windows takes it in file names; the unit itself when
// it has none.
char16_t FileNameUpperCase(char16_t unit);
// A UTF-8 name with each character upper-cased as by FileNameUpperCase: two names Windows takes as
// one have one result. Bytes that are no UTF-8 character of the Basic Multilingual Plane stay as
// they are.
std::string FileNameUpperCaseUtf8(std::string_view name);
