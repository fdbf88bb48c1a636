// A recording of what Wine plays: the monitor of the private PulseAudio daemon's sink
// (scripts/wine-env.sh: PULSE_SERVER and ZEVUD_SOUND_SINK), made the default sink, recorded by parec
// into a Unix file from the recorder's start to its stop, 16-bit stereo at 44,100 Hz; the silence
// in it; and how strongly a tone sounds in it.
//
// When a program's sound thread runs late (a busy machine), the device runs dry: Wine plays silence
// and the sound comes after it, none of it lost. Such silence can stand between any two frames of
// a recording, for as long as the machine kept the thread waiting: a measure of a sound is taken
// over the recording without it (WithoutSilence).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unit/OutcomeWait.h"
#include "windows/UnixShell.h"

namespace sinkrecording {

inline constexpr int kRecordingRate = 44100;
// Silence: a run of at least a millisecond of samples below this, of full scale 32768. A tone of
// 300 Hz or more at a hundredth of full scale stays in that band for a few samples at a zero
// crossing.
inline constexpr int kSilenceLevel = 100;
inline constexpr size_t kSilenceFrames = kRecordingRate / 1000;

// Whether each sample lies in silence: a run of kSilenceFrames or more below `level`.
inline std::vector<bool> SilentSamples(const std::vector<int16_t> &samples, int level = kSilenceLevel) {
    std::vector<bool> silent(samples.size(), false);
    size_t run = 0;
    for (size_t i = 0; i <= samples.size(); ++i) {
        if (i < samples.size() && std::abs(int(samples[i])) < level) {
            ++run;
            continue;
        }
        if (run >= kSilenceFrames) std::fill(silent.begin() + long(i - run), silent.begin() + long(i), true);
        run = 0;
    }
    return silent;
}

// The recording without its silence: the sound as the program mixed it, wherever the device ran
// dry (the sound's own silence goes too).
inline std::vector<int16_t> WithoutSilence(const std::vector<int16_t> &samples) {
    const std::vector<bool> silent = SilentSamples(samples);
    std::vector<int16_t> sound;
    sound.reserve(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        if (!silent[i]) sound.push_back(samples[i]);
    return sound;
}

class SinkRecorder {
public:
    SinkRecorder() {
        const char *server = std::getenv("PULSE_SERVER"), *sink = std::getenv("ZEVUD_SOUND_SINK");
        if (!server || !*server || !sink || !*sink) {
            error_ = "no private PulseAudio daemon: scripts/wine-env.sh starts one when pulseaudio is installed";
            return;
        }
        const std::string base = UnixTempBase("zevud-sink-recording");
        raw_ = base + ".raw", stop_ = base + ".stop", done_ = base + ".done";
        const std::string command = std::string("pactl set-default-sink ") + sink + "; timeout 600 parec -d " + sink +
                                    ".monitor --format=s16le --rate=44100 --channels=2 --latency-msec=10 > " + raw_ +
                                    " 2>/dev/null & p=$!; while [ ! -e " + stop_ + " ]; do sleep 0.05; done; kill $p; wait $p";
        if (!RunShell(command, done_)) {
            error_ = "the recorder did not start";
            return;
        }
        // The recorder is connected once the sink's monitor (silence until something plays) reaches the file.
        zvwait::AwaitOutcome([&] { return Size() != 0; }, zvwait::kOutcomeCapMs, 20);
        if (Size() == 0) error_ = "the recorder wrote nothing";
    }
    ~SinkRecorder() { Stop(); }
    SinkRecorder(const SinkRecorder &) = delete;
    SinkRecorder &operator=(const SinkRecorder &) = delete;

    // Empty when it records.
    const std::string &Error() const { return error_; }
    // Ends the recording: its left channel.
    std::vector<int16_t> Stop() {
        std::vector<int16_t> left;
        if (raw_.empty()) return left;
        std::ofstream("Z:" + stop_) << "stop";
        if (!WaitForFile(done_) && error_.empty()) error_ = "the recorder did not stop";
        std::ifstream in("Z:" + raw_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        left.resize(bytes.size() / 4);
        for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + i * 4, 2);
        // ZEVUD_KEEP_CAPTURE set keeps the raw recording (its Unix path is the recorder's base + ".raw").
        const char *keep = std::getenv("ZEVUD_KEEP_CAPTURE");
        for (const std::string &file : {raw_, stop_, done_})
            if (file != raw_ || !keep || !*keep) std::remove(("Z:" + file).c_str());
        raw_.clear();
        return left;
    }

private:
    std::streamoff Size() const {
        std::ifstream in("Z:" + raw_, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : 0;
    }
    std::string raw_, stop_, done_, error_;
};

// The longest stretch, in seconds, in which the tone of `hz` (a multiple of 50 Hz) sounds with an
// amplitude of at least `level` (of full scale) in windows of 20 ms, one every 10 ms.
inline double LongestToneSeconds(const std::vector<int16_t> &samples, double hz, double level) {
    const size_t window = kRecordingRate / 50, hop = kRecordingRate / 100;
    std::vector<double> cosine(window), sine(window);
    for (size_t i = 0; i < window; ++i) {
        const double phase = 2 * 3.14159265358979323846 * hz * double(i) / kRecordingRate;
        cosine[i] = std::cos(phase), sine[i] = std::sin(phase);
    }
    size_t run = 0, longest = 0;
    for (size_t at = 0; at + window <= samples.size(); at += hop) {
        double re = 0, im = 0;
        for (size_t i = 0; i < window; ++i) {
            re += samples[at + i] * cosine[i];
            im -= samples[at + i] * sine[i];
        }
        const double amplitude = 2 * std::sqrt(re * re + im * im) / double(window) / 32768;
        run = amplitude >= level ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return double(longest) * double(hop) / kRecordingRate;
}

} // namespace sinkrecording
