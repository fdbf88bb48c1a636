// Index-coloured movies made by ffmpeg at test time for the system player's Wine tests: the
// project's AVI writer (tools/lib/AviFileWriter.h) writes the source, every frame one flat index
// colour held for a number of frames, and ffmpeg encodes it as an ".mp4" (H.264), an ".avi"
// (MPEG-4 part 2), an ".mpg" (MPEG-1 in a program stream) and a ".wmv" (Windows Media Video 8 in
// ASF), each with a keyframe every 10 frames and no B-frames; and an ".mp4" whose video alone
// starts late (kLateVideoMovie). The files are well-formed: Wine 8.0's source reader can hang on a
// truncated file, so no test gives it one.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AviFileWriter.h"
#include "windows/UnixShell.h"

namespace moviewin {

inline constexpr int kFfmpegWidth = 64, kFfmpegHeight = 48;
inline constexpr int kFfmpegFps = 30;
inline constexpr int kFfmpegFrames = 45, kFfmpegHold = 15; // colours 0, 1, 2 for half a second each

struct FfmpegMovie {
    const char *file;
    const char *encoder;
};
inline constexpr FfmpegMovie kFfmpegMovies[] = {
    {"clip.mp4", "-c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p"},
    {"clip.avi", "-c:v mpeg4 -vtag XVID -q:v 2"},
    {"clip.mpg", "-c:v mpeg1video -q:v 2 -f mpeg"},
    {"clip.wmv", "-c:v wmv2 -q:v 2"},
};

// H.264 with B-frames and AAC sound (a tone), written without an edit list: the video's first
// stamp lies after the B-frames' delay, the sound's at 0. ffprobe reads the streams' first stamps
// into "<file>.starts" ("video,0.066667" and "audio,0.000000", a line each).
inline constexpr char kLateVideoMovie[] = "late-video.mp4";

inline bool FfmpegInstalled() { return UnixFileExists("/usr/bin/ffmpeg"); }

// Makes the movies in a Unix folder of its own, removed with it.
class FfmpegMovies {
public:
    FfmpegMovies() : folder_(UnixTempBase("zevud-movies")) {
        std::error_code ec;
        std::filesystem::create_directories("Z:" + folder_, ec);
        zvtools::AviMovieSpec spec;
        spec.width = kFfmpegWidth;
        spec.height = kFfmpegHeight;
        spec.fpsNumerator = kFfmpegFps;
        spec.frameCount = kFfmpegFrames;
        spec.holdFrames = kFfmpegHold;
        const std::filesystem::path source("Z:" + folder_ + "/source.avi");
        if (!zvtools::WriteAviMovieFile(source.u16string(), spec)) return;
        std::string command = "cd " + folder_;
        for (const FfmpegMovie &m : kFfmpegMovies)
            command += std::string(" && ffmpeg -v error -y -i source.avi -g 10 -bf 0 -an ") + m.encoder + " " + m.file;
        command += std::string(" && ffmpeg -v error -y -i source.avi -f lavfi -i sine=frequency=440:duration=1.5") +
                   " -g 10 -bf 2 -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -c:a aac -use_editlist 0 " +
                   kLateVideoMovie + " && ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 " +
                   kLateVideoMovie + " > " + kLateVideoMovie + ".starts";
        made_ = RunUnixCommand(command + " 2> ffmpeg.err", folder_ + "/done") == 0;
    }
    ~FfmpegMovies() {
        std::error_code ec;
        std::filesystem::remove_all("Z:" + folder_, ec);
    }
    bool Made() const { return made_; }
    // The Windows path of a made movie.
    std::filesystem::path Path(const char *file) const { return std::filesystem::path("Z:" + folder_) / file; }
    // The first stamp of a made movie's stream of a type ("video", "audio") as ffprobe read it, in
    // seconds; -1 when it did not.
    double StartSeconds(const char *file, const std::string &type) const {
        std::ifstream in(Path((std::string(file) + ".starts").c_str()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(type + ",", 0) == 0) return std::atof(line.c_str() + type.size() + 1);
        return -1;
    }

private:
    std::string folder_;
    bool made_ = false;
};

} // namespace moviewin
