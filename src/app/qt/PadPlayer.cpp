#include "app/qt/PadPlayer.h"

#include "app/qt/AudioOutput.h"
#include "app/qt/QtText.h"
#include "core/Failure.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <span>

namespace quorvane {

// A read-only, sequential device over an audition stream: the audio output pulls its frames.
class StreamDevice : public QIODevice {
public:
    explicit StreamDevice(Audition::Stream stream) : stream_(std::move(stream)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    int channels() const { return stream_.channels(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const auto frameBytes = static_cast<qint64>(sizeof(std::int16_t)) * stream_.channels();
        const qint64 frames = maxSize / frameBytes;
        if (frames <= 0) return 0;
        // QIODevice buffers are not promised to be aligned for int16_t: fill an aligned block.
        buffer_.resize(static_cast<std::size_t>(frames * stream_.channels()));
        const std::size_t read = stream_.read(buffer_);
        const qint64 bytes = static_cast<qint64>(read) * frameBytes;
        std::copy_n(reinterpret_cast<const char*>(buffer_.data()), bytes, data);
        return bytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Audition::Stream stream_;
    std::vector<std::int16_t> buffer_;
};

PadPlayer::PadPlayer(QObject* parent) : QObject(parent), output_(makeAudioOutput()) {}

PadPlayer::~PadPlayer() {
    if (computing_) computing_->cancel();
    if (output_) output_->stop();
}

void PadPlayer::play(const std::string& id, const Sound& sound, bool exported, const Options& options) {
    stop();
    if (!output_) return;
    current_ = id;
    const std::uint64_t request = ++request_;
    // The source does not depend on the options: one cached playback serves every options value.
    const Options key = exported ? options : Options{};
    const auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const Cached& entry) {
        return entry.exported == exported && entry.sound == sound && entry.options == key;
    });
    if (hit != cache_.end()) {
        cache_.splice(cache_.begin(), cache_, hit);
        start(hit->playback);
        emit changed();
        return;
    }
    emit changed();
    computing_ = std::make_shared<Cancellation>();
    const Cancelled cancelled = [cancellation = computing_] { return cancellation->check(); };
    // Decoding and rendering read the source and may take a while: never on the main thread.
    QThreadPool::globalInstance()->start(
        [player = QPointer<PadPlayer>(this), request, sound, exported, key, cancelled] {
            Cached entry{sound, exported, key, nullptr};
            QString failure;
            try {
                entry.playback = std::make_shared<const Audition::Playback>(
                    exported ? Audition::exported(sound, key, cancelled) : Audition::source(sound, cancelled));
            } catch (const std::filesystem::filesystem_error& error) {
                // A sample that has gone since the scan is a changed source, whatever the reader says.
                std::error_code ignored;
                failure = !error.path1().empty() && !std::filesystem::exists(error.path1(), ignored)
                              ? QStringLiteral("Source changed. Choose the expansion folder again.")
                              : toQString(messageOf(error));
            } catch (const std::exception& error) {
                // Failures and the platform's read errors are both sentences for the user, as elsewhere.
                failure = toQString(messageOf(error));
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [player, request, entry = std::move(entry), failure]() mutable {
                    if (!player) return;
                    if (entry.playback) player->keep(entry);
                    if (request != player->request_) return;  // stopped or replaced meanwhile
                    if (!entry.playback) {
                        player->current_.clear();
                        emit player->changed();
                        emit player->failed(failure);
                        return;
                    }
                    player->start(entry.playback);
                },
                Qt::QueuedConnection);
        });
}

void PadPlayer::start(std::shared_ptr<const Audition::Playback> playback) {
    device_ = std::make_unique<StreamDevice>(Audition::Stream(std::move(playback), output_->rate()));
    const std::uint64_t request = request_;
    output_->start(device_.get(), device_->channels(), [player = QPointer<PadPlayer>(this), request] {
        // The output reports from inside its own signal: stop it once that has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [player, request] {
                if (player && request == player->request_) player->stop();
            },
            Qt::QueuedConnection);
    });
}

bool PadPlayer::stop() {
    ++request_;
    if (computing_) computing_->cancel();
    computing_.reset();
    if (output_) output_->stop();
    device_.reset();
    if (current_.empty()) return false;
    current_.clear();
    emit changed();
    return true;
}

void PadPlayer::keep(Cached entry) {
    const auto bytes = [](const Cached& cached) {
        return static_cast<std::int64_t>(cached.playback->samples.size() * sizeof(float));
    };
    // Two requests for the same pad may both have finished computing: keep one of them.
    cache_.remove_if([&](const Cached& cached) {
        return cached.exported == entry.exported && cached.sound == entry.sound && cached.options == entry.options;
    });
    cache_.push_front(std::move(entry));
    std::int64_t total = 0;
    for (auto it = cache_.begin(); it != cache_.end();) {
        total += bytes(*it);
        // The newest entry stays even when alone it is over the budget: it is the one playing.
        if (it != cache_.begin() && total > padPlayerCacheBytes) {
            total -= bytes(*it);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace quorvane
