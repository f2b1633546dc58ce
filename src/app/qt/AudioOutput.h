#pragma once

#include <functional>
#include <memory>

class QIODevice;

namespace quorvane {

// A sound device that pulls interleaved 16-bit frames from a source device. The window plays pads
// through it; tests install one that records what would have been played.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Frames per second the device plays.
    virtual int rate() const = 0;
    // Starts pulling frames of `channels` channels from the open `source`, replacing any source
    // playing before. `drained` is called on the main thread when the source has no more frames.
    virtual void start(QIODevice* source, int channels, std::function<void()> drained) = 0;
    // Stops pulling; the source is no longer read.
    virtual void stop() = 0;
};

// Makes the output the window plays through; null when there is no audio output device.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The default audio output of the system, or null without one.
std::unique_ptr<AudioOutput> systemAudioOutput();
// The factory players use from now on; an empty one restores systemAudioOutput.
void setAudioOutputFactory(AudioOutputFactory factory);
std::unique_ptr<AudioOutput> makeAudioOutput();

}  // namespace quorvane
