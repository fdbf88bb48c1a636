// Whether Wine's prefix links a face to IPA Gothic (FontLink\SystemLink). Such a link draws the
// Japanese glyphs of any face through IPA Gothic and would hide a face without them, which a user's
// prefix shows as missing-glyph boxes; scripts/wine-env.sh keeps the test prefix without one.
#pragma once

#include <windows.h>

#include <cwctype>
#include <string>

// The first face linked to IPA Gothic, empty when none is.
inline std::wstring FaceLinkedToIpaGothic() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring linked;
    for (DWORD i = 0; linked.empty(); ++i) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0, bytes = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        nameLength = 256;
        DWORD size = DWORD(data.size() * sizeof(wchar_t));
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(&data[0]), &size) !=
            ERROR_SUCCESS)
            continue;
        for (wchar_t &c : data) c = wchar_t(std::towlower(c));
        if (data.find(L"ipagothic") != std::wstring::npos) linked = name;
    }
    RegCloseKey(key);
    return linked;
}
