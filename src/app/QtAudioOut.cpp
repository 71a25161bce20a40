#include "app/QtAudioOut.h"

#include "foundation/Journal.h"
#include "media/PlayerEngine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace sonark {

// The sink and its pump, on the output's own thread.
class QtAudioOutWorker : public QObject {
public:
    // Called on the worker's thread. Answers whether sound goes out.
    bool start(std::shared_ptr<PlayerEngine> engine) {
        {
            std::lock_guard lock(engineMutex_);
            engine_ = std::move(engine);
        }
        if (!sink_) {
            const QAudioDevice device = QMediaDevices::defaultAudioOutput();
            if (device.isNull()) return false;
            QAudioFormat format;
            format.setSampleRate(PlayerEngine::soundRate);
            format.setChannelCount(PlayerEngine::soundChannels);
            format.setSampleFormat(QAudioFormat::Float);
            if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
            if (!device.isFormatSupported(format)) return false;
            floatSamples_ = format.sampleFormat() == QAudioFormat::Float;
            sink_ = new QAudioSink(device, format, this);
            sink_->setVolume(volume_);
            // About 80 ms of sound queued: short enough that a pause or a
            // seek is heard at once, long enough for a busy machine.
            sink_->setBufferSize(format.bytesForDuration(80000));
            pump_ = new QTimer(this);
            pump_->setInterval(10);
            connect(pump_, &QTimer::timeout, this, [this] { pump(); });
        }
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            io_ = nullptr;
            return false;
        }
        sink_->suspend();
        pump_->start();
        pump();
        return true;
    }

    void stop() {
        std::shared_ptr<PlayerEngine> engine;
        {
            std::lock_guard lock(engineMutex_);
            engine = std::move(engine_);
        }
        if (pump_) pump_->stop();
        if (sink_) sink_->reset();  // what it held of this engine's sound goes
        io_ = nullptr;
    }

    void setVolume(float volume) {
        volume_ = volume;
        if (sink_) sink_->setVolume(volume);
    }

private:
    void pump() {
        std::shared_ptr<PlayerEngine> engine;
        {
            std::lock_guard lock(engineMutex_);
            engine = engine_;
        }
        if (!engine || !sink_ || !io_) return;
        const int bytesPerFrame = PlayerEngine::soundChannels * (floatSamples_ ? 4 : 2);
        const qsizetype room = sink_->bytesFree() / bytesPerFrame;
        std::size_t got = 0;
        if (room > 0) {
            samples_.resize(static_cast<std::size_t>(room) * PlayerEngine::soundChannels);
            got = engine->pullSound(samples_.data(), static_cast<std::size_t>(room));
        }
        if (got > 0) {
            if (floatSamples_) {
                io_->write(reinterpret_cast<const char*>(samples_.data()),
                           static_cast<qint64>(got * static_cast<std::size_t>(bytesPerFrame)));
            } else {
                shorts_.resize(got * PlayerEngine::soundChannels);
                for (std::size_t i = 0; i < shorts_.size(); ++i)
                    shorts_[i] = static_cast<qint16>(std::clamp(samples_[i], -1.0f, 1.0f) * 32767.0f);
                io_->write(reinterpret_cast<const char*>(shorts_.data()),
                           static_cast<qint64>(shorts_.size() * sizeof(qint16)));
            }
            if (sink_->state() == QAudio::SuspendedState) sink_->resume();
        } else if (room > 0 && sink_->state() != QAudio::SuspendedState &&
                   sink_->bytesFree() >= sink_->bufferSize() - bytesPerFrame * 480) {
            // Less than 10 ms left and nothing to follow: suspend instead of
            // letting the sink play silence the engine would count.
            sink_->suspend();
        }
        const qsizetype queued = sink_->bufferSize() - sink_->bytesFree();
        engine->setSoundLatency(static_cast<double>(std::max<qsizetype>(queued, 0)) / bytesPerFrame /
                                PlayerEngine::soundRate);
    }

    std::mutex engineMutex_;
    std::shared_ptr<PlayerEngine> engine_;
    QAudioSink* sink_ = nullptr;
    QIODevice* io_ = nullptr;
    QTimer* pump_ = nullptr;
    bool floatSamples_ = true;
    float volume_ = 1;
    std::vector<float> samples_;
    std::vector<qint16> shorts_;
};

QtAudioOut::QtAudioOut() {
    thread_.setObjectName(QStringLiteral("sonark-audio"));
    worker_ = new QtAudioOutWorker;
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

QtAudioOut::~QtAudioOut() {
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->stop(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool QtAudioOut::attach(std::shared_ptr<PlayerEngine> engine) {
    if (!engine) return false;
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        engine->attachSoundOut(false);
        tellNoDevice();
        return false;
    }
    // Attached before the sink starts pulling, so the first pull already
    // counts as heard time. The sink starts on its own thread (opening the
    // device can take a while); if it cannot, the engine goes back to its
    // steady clock from there.
    engine->attachSoundOut(true);
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, engine, told = told_] {
            if (w->start(engine)) return;
            w->stop();
            engine->attachSoundOut(false);
            if (!told->exchange(true)) journal(QStringLiteral("audio.noDevice"));
        },
        Qt::QueuedConnection);
    return true;
}

void QtAudioOut::tellNoDevice() {
    if (!told_->exchange(true)) journal(QStringLiteral("audio.noDevice"));
}

void QtAudioOut::detach() {
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->stop(); }, Qt::QueuedConnection);
}

void QtAudioOut::setVolume(float volume) {
    QMetaObject::invokeMethod(worker_, [w = worker_, volume] { w->setVolume(volume); }, Qt::QueuedConnection);
}

}  // namespace sonark
