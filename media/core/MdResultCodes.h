// The COM result codes that both the Direct3D 11 back end and the filter graph return, with
// Windows' values: defined once, so that one file may include both.
#pragma once

#include <cstdint>

constexpr int32_t MD_S_OK = 0;
constexpr int32_t MD_S_FALSE = 1;
constexpr int32_t MD_E_NOINTERFACE = int32_t(0x80004002u);
constexpr int32_t MD_E_FAIL = int32_t(0x80004005u);
constexpr int32_t MD_E_INVALIDARG = int32_t(0x80070057u);
