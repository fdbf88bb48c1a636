// dshow.h for the test files that share a unity group: without strsafe.h and its
// NO_SHLWAPI_STRFCNS, whose macros rename the C string functions (lstrcpyW, swprintf) and hide
// shlwapi.h's (SHStrDupW) for the files compiled after this one in the group.
#pragma once

#include <windows.h>

#define NO_DSHOW_STRSAFE
#include <dshow.h>
#undef NO_DSHOW_STRSAFE
