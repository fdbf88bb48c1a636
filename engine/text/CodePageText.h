// Conversion between a Windows code page and UTF-16, under the engine's locale converters.
// Characters without a mapping are dropped.
#pragma once

#include <string>
#include <string_view>

std::u16string CodePageTextToWide(std::string_view text, int codePage);
std::string WideToCodePageText(std::u16string_view text, int codePage);
