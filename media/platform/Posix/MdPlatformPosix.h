// Helpers shared by the POSIX halves of the media layer.
#pragma once

#include <string>

// A UTF-16LE path as the native build opens it: UTF-8, with "\" turned into "/".
std::string PlatPathToNative(const char16_t *path);
