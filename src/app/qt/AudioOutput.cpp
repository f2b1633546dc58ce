/*
 * Plays interleaved 16-bit frames by letting a sink pull them from the source handed to start().
 * Each start() tears down the previous sink, then builds one at the device's preferred rate with
 * the requested channel count. makeAudioOutput() uses the installed factory when there is one and
 * otherwise falls back to the system's default device.
 */
#include "app/qt/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <chrono>

namespace quorvane {
namespace {

class SinkOutput : public AudioOutput {
public:
    explicit SinkOutput(const QAudioDevice& device) : device_(device) {}

    int rate() const override { return device_.preferredFormat().sampleRate(); }

    void start(QIODevice* source, int channels, std::function<void()> drained) override {
        stop();
        QAudioFormat format;
        format.setSampleRate(rate());
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = std::make_unique<QAudioSink>(device_, format);
        // Idle in pull mode means the source returned no more frames: a one-shot has ended. The
        // device still holds up to a buffer of them, so the end is reported once that has played.
        QAudioSink* sink = sink_.get();
        QObject::connect(sink, &QAudioSink::stateChanged, sink,
                         [sink, format, drained = std::move(drained)](QAudio::State state) {
                             if (state != QAudio::IdleState || !drained) return;
                             // durationForBytes() gives microseconds, so dividing by 1000 yields
                             // milliseconds. A 9600-byte buffer of mono frames at 48000 Hz lasts
                             // 100 ms, and with the extra 50 the end is reported after 150 ms.
                             const auto delay = std::chrono::milliseconds(
                                 format.durationForBytes(static_cast<qint32>(sink->bufferSize())) / 1000 + 50);
                             QTimer::singleShot(delay, sink, drained);
                         });
        sink_->start(source);
    }

    void stop() override {
        if (!sink_) return;
        // Disconnecting first keeps the state change made by stop() from reaching the handler.
        // Destroying the sink also cancels a pending `drained` timer, because the sink is that
        // timer's context object.
        sink_->disconnect();
        sink_->stop();
        sink_.reset();
    }

private:
    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
};

AudioOutputFactory& installed() {
    static AudioOutputFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<AudioOutput> systemAudioOutput() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    return std::make_unique<SinkOutput>(device);
}

void setAudioOutputFactory(AudioOutputFactory factory) { installed() = std::move(factory); }

std::unique_ptr<AudioOutput> makeAudioOutput() { return installed() ? installed()() : systemAudioOutput(); }

}  // namespace quorvane
