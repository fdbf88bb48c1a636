// kiropack: packs a folder into a resource archive, lists an archive, extracts one. The commands
// and their options are those of KiroPackCommand.h.
#include "KiroPackCommand.h"

#include "MdChar.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    std::string out, err;
    const int code = RunKiroPack(std::vector<std::string>(argv + 1, argv + argc), &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return code;
}
