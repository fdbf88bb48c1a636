// The reports of the picture code, shared by its files: every one goes through the error reporter
// of the program's services (data/DataServices.h) with the save-flush flag set.
#pragma once

#include <string>

void ReportPictureError(const std::string &line1, const std::string &line2, const std::string &line3);
