// The stand-in IME that the program test loads into Zevud.exe before it runs (Wine here has no
// IME): imestandin.dll answers the program's IMM32 calls with a fixed composition, candidate list
// and result, keeps TSF from starting so that the candidates come through IMM32, and copies every
// frame the program's software renderer presents (a Direct3D 11 frame is counted, not copied). The test and the library share this block of memory, named after the
// program's process id.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>

struct IME_STAND_IN_BLOCK {
    volatile LONG open;         // what ImmGetOpenStatus answers
    volatile LONG resultGiven;  // the composition is over: GCS_RESULTSTR gives the result, GCS_COMPSTR nothing
    volatile LONG frames;       // frames presented so far (software and Direct3D 11)
    volatile LONG swapChainPresents;  // of them, presented through a DXGI swap chain (not copied)
    volatile LONG frameSequence; // odd while a frame is being copied
    int32_t frameWidth, frameHeight;
    uint32_t frame[1024 * 768];  // the last frame presented, 32-bit pixels, top row first
};

// What the stand-in IME gives.
inline const wchar_t kStandInComposition[] = L"\u306B\u307B\u3093\u3054";  // にほんご, one clause being converted
inline const wchar_t *const kStandInCandidates[] = {L"\u65E5\u672C\u8A9E", L"\u4E8C\u672C\u5F8C",
                                                    L"\u30CB\u30DB\u30F3\u30B4"};  // 日本語, 二本後, ニホンゴ
inline const wchar_t kStandInResult[] = L"\u65E5\u672C\u8A9E";  // 日本語

inline void ImeStandInBlockName(DWORD processId, wchar_t *name, size_t units) {
    std::swprintf(name, units, L"Local\\ZevudImeStandIn%lu", static_cast<unsigned long>(processId));
}
