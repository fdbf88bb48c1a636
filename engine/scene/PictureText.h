// The text of a string picture: the fields of the engine's text layout that pictures set and read,
// named as the layout names them. Its operations (measure, one frame of typing, the fully-shown
// test, drawing) are reached through the picture links (scene/PictureLinks.h), which the message
// text's layout and renderer fill when they come with the message windows.
#pragma once

#include <cstdint>
#include <string>

struct PictureText {
    std::string SourceText;   // the text the picture shows (control codes already expanded)
    std::string LaidOutText;  // the text of the last layout; emptied to lay the text out anew
    float OriginX = 0.0f, OriginY = 0.0f;  // top-left corner of the text on the screen, screen pixels
    double TypingSpeed = 240.0;            // typing units revealed per 30 ticks
    uint8_t Instant = 0;                   // 1: the text appears whole at once
    int32_t NearestFilter = 0;             // the picture's nearest-pixel setting
};
