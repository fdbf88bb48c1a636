// The interpreter's links to the program and to the parts above it (see InterpreterLinks.h).
#include "interpreter/InterpreterLinks.h"

InterpreterLinks &GetInterpreterLinks() {
    static InterpreterLinks links;
    return links;
}

std::string GetPictureSourceName(int32_t picture) {
    const InterpreterLinks &links = GetInterpreterLinks();
    return links.pictureSourceName ? links.pictureSourceName(picture) : std::string("<<NotFound>>");
}
