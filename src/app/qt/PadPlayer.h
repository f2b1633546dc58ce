#pragma once

#include "audition/Audition.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace quorvane {

class AudioOutput;
class StreamDevice;

// Plays one pad at a time through the audio output: the pad as the target plays it from the
// exported file, or its source. The playback is computed on a worker thread and kept for the next
// time the same pad is played with the same options, within a bounded amount of memory.
class PadPlayer : public QObject {
    Q_OBJECT

public:
    explicit PadPlayer(QObject* parent = nullptr);
    ~PadPlayer() override;

    // Whether there is an audio output device to play through.
    bool available() const { return output_ != nullptr; }
    // Plays `sound` (as exported for `options`, or its source), naming it `id`; stops what played.
    void play(const std::string& id, const Sound& sound, bool exported, const Options& options);
    // Stops playing; false when nothing was playing or being prepared.
    bool stop();
    // The id of the pad playing or being prepared; empty while silent.
    const std::string& current() const { return current_; }

signals:
    // current() changed, or playing failed with the sentence `failure`.
    void changed();
    void failed(const QString& failure);

private:
    struct Cached {
        Sound sound;
        bool exported;
        Options options;
        std::shared_ptr<const Audition::Playback> playback;
    };

    void start(std::shared_ptr<const Audition::Playback> playback);
    void keep(Cached entry);

    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<StreamDevice> device_;
    std::string current_;
    // Tells a finished computation whether it is still the one asked for.
    std::uint64_t request_ = 0;
    // Stops the computation of a request that is no longer wanted.
    std::shared_ptr<Cancellation> computing_;
    // Most recently used first.
    std::list<Cached> cache_;
};

// Bytes of samples the player keeps cached at most.
inline constexpr std::int64_t padPlayerCacheBytes = 256LL << 20;

}  // namespace quorvane
