// A stand-in for the outside Live2D Cubism Core library, built as "Live2DCubismCore.dll" for the
// Windows tests only (never shipped). It exports the library's 36 entry points undecorated
// (CubismCoreStandIn.def) with the calling convention and types the binding declares
// (MdLive2DCore.h), each answering zero, and nothing else. A second build exports all but the
// first two (CubismCoreStandInPartial.def), for the binding's check of a missing entry point.
#include "MdLive2DCore.h"

#include <windows.h>

#include <type_traits>

namespace {

template <typename T>
T Zero() {
    return T();
}
template <>
void Zero<void>() {}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#define STAND_IN_ENTRY(name, result, params, message) \
    result CSM_CALL name params { return Zero<result>(); }
CUBISM_CORE_ENTRIES(STAND_IN_ENTRY)
#undef STAND_IN_ENTRY

}  // extern "C"

// The exports have the binding's types, so the calling convention the binding uses is the one
// the library is built with.
#define STAND_IN_TYPE(name, result, params, message) \
    static_assert(std::is_same_v<decltype(&name), decltype(CUBISM_CORE_API::name)>, #name);
CUBISM_CORE_ENTRIES(STAND_IN_TYPE)
#undef STAND_IN_TYPE
