// pictureseeds: writes the seeds of the picture save fuzz target (fuzz/fuzz_picturesave.cpp) with
// the engine's own section writer, at save versions that span every layout, in the target's input
// form (fuzz/MapSaveFuzz.h: a version byte, a text-form byte, the section).
// scripts/make-picture-seeds.sh runs it.
//
//   pictureseeds <folder>
#include "GameWriter.h"
#include "data/SaveStream.h"
#include "scene/Picture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kVersions[] = {104, 107, 114, 117, 118, 129, 135, 137, 140};

// An image picture with effects, a string picture and a filtered, cropped shape.
std::vector<Picture> Samples() {
    Picture image;
    image.Number = 3;
    image.SourceName = "Picture/title.png";
    image.TargetX = 320.5;
    image.SplitX = 2;
    image.TargetTone = 6579400;
    image.FreeTransform = 1;
    image.TargetCornerX[3] = 640;
    image.AnimInterval = 4;
    image.MoviePosition = 10;
    Picture text;
    text.Number = 8;
    text.IsString = 1;
    text.Text.SourceText = "Hello \\c[2]world";
    Picture shape;
    shape.Number = 12;
    shape.IsWindow = 1;
    shape.SourceName = "<GRADX-090-909>";
    shape.ShapeKind = 4;
    shape.FilterOps = {{1, 2, 3}, {}, {9}};
    shape.Crop = 1;
    shape.CropWidth = 16;
    shape.CropHeight = 8;
    return {image, text, shape};
}

bool WriteSeed(const std::string &path, int version, const Picture &picture) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    s.formatVersion = static_cast<uint16_t>(version);
    picture.WriteSave();
    std::vector<uint8_t> bytes(size_t(s.position) + 2);
    bytes[0] = static_cast<uint8_t>(version - 90);
    std::copy(s.buffer.begin(), s.buffer.begin() + s.position, bytes.begin() + 2);
    s.formatVersion = 140;
    return zvtools::WriteBytesToFile(path, bytes);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictureseeds <folder>\n");
        return 2;
    }
    const std::vector<Picture> samples = Samples();
    for (int v : kVersions)
        for (size_t i = 0; i < samples.size(); ++i)
            if (!WriteSeed(std::string(argv[1]) + "/v" + std::to_string(v) + "_" + std::to_string(i), v, samples[i]))
                return 1;
    return 0;
}
