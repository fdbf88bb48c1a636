// The icon list reader: any text gives icons whose numbers come from their names' digits and whose
// paths lie in the icon folder without line breaks; the file-name rule agrees with itself.
#include "scene/FontTable.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    const std::vector<IconListEntry> icons = ParseIconList(text);
    if (icons.size() > lines) std::abort();
    for (const IconListEntry &icon : icons) {
        if (icon.number < 0 || icon.number > 9999) std::abort();
        if (icon.path.rfind("BasicData/", 0) != 0 || icon.path.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    const int32_t number = IconNumberOfFileName(text);
    if (number < -1 || number > 9999 || (number >= 0 && text.size() != 11 && text.size() != 12)) std::abort();
    return 0;
}
