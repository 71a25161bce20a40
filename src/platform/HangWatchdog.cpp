/*
 * Detects a stalled thread and leaves a JSON record of where it stood. The watched thread stores
 * its beats in an atomic; the watchdog thread wakes at each interval, passes the clock and the
 * last beat to HangMonitor, and acts on the step it answers. To sample, it signals the watched
 * thread, whose handler fills a static buffer and posts a semaphore; the copied stacks gather in
 * samples_ until a record merges them into a tree. Buffer, semaphore and signal handler belong to
 * the whole process, so one watchdog runs at a time.
 */
#include "platform/HangWatchdog.h"

#include "foundation/Files.h"
#include "platform/CrashCapture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace sonark {

// ---------------------------------------------------------------------------
// The decision.

HangMonitor::HangMonitor(double threshold, double interval, int maxSamples)
    : threshold_(threshold), interval_(interval), maxSamples_(maxSamples) {}

// With threshold 2 and the last beat at 10.0, the look at 12.0 does nothing (2.0 is not more than
// 2) and the look at 12.25 begins a hang of 2.25 s that started at 10.0. If a beat comes at 15.1,
// the next look ends it with 5.1 s, measured to the beat and not to the look.
HangMonitor::Step HangMonitor::observe(double now, double lastBeat) {
    // The watchdog's own looks stopped for longer than the threshold, and for
    // longer than a busy machine delays a thread (four looks).
    const bool lookGap = looked_ && now - lastLook_ > std::max(threshold_, 4 * interval_);
    // Updated only after lookGap has used the previous look. looked_ keeps the first look from
    // being measured against the initial zero.
    looked_ = true;
    lastLook_ = now;
    if (hanging_) {
        if (lastBeat > hangStart_) {
            hanging_ = false;
            baseline_ = lastBeat;
            return {Action::end, lastBeat - hangStart_};
        }
        // The count includes the sample taken at the beginning. Past the limit the hang is still
        // followed, so its end is reported with the full length.
        if (samples_ >= maxSamples_) return {Action::none, now - hangStart_};
        ++samples_;
        return {Action::sample, now - hangStart_};
    }
    // The watchdog did not look for a while either: nothing says the main
    // thread was the one that stood still.
    if (lookGap) baseline_ = now;
    // After a gap in the looks the baseline wins over an older beat: last beat 10, looks at 10.25
    // and then 40, and the wait counts from 40. A hang found after that also starts at 40.
    const double since = std::max(lastBeat, baseline_);
    if (now - since > threshold_) {
        hanging_ = true;
        hangStart_ = since;
        samples_ = 1;
        return {Action::begin, now - since};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Sampling the watched thread.

namespace {

constexpr int maxSampleFrames = 64;

std::atomic<HangWatchdog*> runningWatchdog{nullptr};
// Written by the handler on the watched thread and read by the watchdog thread only after the
// semaphore wait succeeds.
std::uintptr_t sampledPcs[maxSampleFrames];
std::atomic<int> sampledDepth{0};
sem_t sampleReady;

// Runs on the watched thread, in the middle of whatever it was doing, so it must keep to
// async-signal-safe work: no allocation, locks or Qt calls. The depth is stored before the post,
// because the post tells the watchdog that the buffer can be read.
void onSampleSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    sampledDepth.store(CrashCapture::interruptedStack(context, sampledPcs, maxSampleFrames));
    ::sem_post(&sampleReady);
    // The interrupted code may be about to read errno from its own system call.
    errno = savedErrno;
}

struct FrameImage {
    QString name;
    QString uuid;
    quint64 offset = 0;
};

// The loaded object a program counter lies in: the program itself is
// "Sonark", a library goes by its file name.
FrameImage describePc(std::uintptr_t pc) {
    if (const auto image = CrashCapture::imageOf(pc))
        return {image->program ? QStringLiteral("Sonark") : image->path.section(u'/', -1), image->buildId, image->offset};
    // An address outside the known images is kept whole as the offset, so different unknown
    // addresses stay separate frames.
    return {QStringLiteral("???"), QString(), static_cast<quint64>(pc)};
}

struct TreeNode {
    FrameImage frame;
    int count = 0;
    std::vector<TreeNode> children;
};

QJsonArray treeLevel(const std::vector<TreeNode>& level) {
    QJsonArray out;
    for (const TreeNode& node : level) {
        QJsonObject o{{"binaryName", node.frame.name},
                      {"offsetIntoBinaryTextSegment", static_cast<qint64>(node.frame.offset)},
                      {"sampleCount", node.count}};
        if (!node.frame.uuid.isEmpty()) o.insert(QStringLiteral("binaryUUID"), node.frame.uuid);
        if (!node.children.empty()) o.insert(QStringLiteral("subFrames"), treeLevel(node.children));
        out.append(o);
    }
    return out;
}

}  // namespace

int HangWatchdog::sampleSignal() { return SIGRTMIN + 4; }

// Walks each sample from the root down, reusing a node with the same name and offset or adding
// one. Samples A-B and A-C give A with count 2 and two children with count 1 each.
QByteArray HangWatchdog::callStackTree(const std::vector<std::vector<std::uintptr_t>>& samples) {
    std::vector<TreeNode> roots;
    for (const auto& sample : samples) {
        std::vector<TreeNode>* level = &roots;
        for (const std::uintptr_t pc : sample) {
            const FrameImage frame = describePc(pc);
            TreeNode* node = nullptr;
            for (TreeNode& n : *level) {
                if (n.frame.name == frame.name && n.frame.offset == frame.offset) {
                    node = &n;
                    break;
                }
            }
            if (!node) {
                level->push_back(TreeNode{frame, 0, {}});
                // Taken after push_back, which may have moved the nodes of this level.
                node = &level->back();
            }
            ++node->count;
            level = &node->children;
        }
    }
    const QJsonObject stack{{"threadAttributed", true}, {"callStackRootFrames", treeLevel(roots)}};
    const QJsonObject tree{{"callStackPerThread", true}, {"callStacks", QJsonArray{stack}}};
    return QJsonDocument(tree).toJson(QJsonDocument::Compact);
}

HangWatchdog::HangWatchdog(QString folder, Facts facts, double threshold)
    : folder_(std::move(folder)), facts_(std::move(facts)), threshold_(threshold), clock_(Clock::system()) {
    if (facts_.pid == 0) facts_.pid = ::getpid();
    lastBeat_.store(clock_->awake());
}

HangWatchdog::~HangWatchdog() { stop(); }

// The process-wide slot is claimed first, and each later failure gives it back. The handler must
// be in place before the thread starts, since an unhandled real-time signal ends the process.
bool HangWatchdog::start() {
    HangWatchdog* expected = nullptr;
    if (started_ || !runningWatchdog.compare_exchange_strong(expected, this)) return false;
    // Initialised once per process and shared by later watchdogs; a failure is remembered too.
    static const bool semaphoreReady = ::sem_init(&sampleReady, 0, 0) == 0;
    if (!semaphoreReady) {
        runningWatchdog.store(nullptr);
        return false;
    }
    CrashCapture::primeUnwinder();
    struct sigaction action {};
    action.sa_sigaction = onSampleSignal;
    // SA_RESTART lets restartable system calls of the watched thread resume after a sample;
    // SA_ONSTACK uses the alternate signal stack when the thread has one.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(sampleSignal(), &action, nullptr) != 0) {
        runningWatchdog.store(nullptr);
        return false;
    }
    target_ = static_cast<std::uintptr_t>(::pthread_self());
    files::makePrivateFolder(folder_);
    started_ = true;
    // Without a fresh beat, the time between construction and start would count towards a hang.
    beat();
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return true;
}

void HangWatchdog::stop() {
    if (!started_) return;
    thread_.request_stop();
    // The thread must be gone before the slot is released, or a second watchdog could share the
    // static buffer with it.
    if (thread_.joinable()) thread_.join();
    started_ = false;
    HangWatchdog* self = this;
    runningWatchdog.compare_exchange_strong(self, nullptr);
}

void HangWatchdog::beat() { lastBeat_.store(clock_->awake()); }

void HangWatchdog::run(std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), "hang-watchdog");
    HangMonitor monitor(threshold_, beatInterval, maxSamples);
    while (clock_->sleep(beatInterval, stop)) {
        const double now = clock_->awake();
        const HangMonitor::Step step = monitor.observe(now, lastBeat_.load());
        switch (step.action) {
        case HangMonitor::Action::none: break;
        case HangMonitor::Action::begin: {
            samples_.clear();
            // Turns the awake-clock start into a date by going back from the present: at wall time
            // 1000.0, a hang 2.25 s old began at 997.75.
            hangDate_ = clock_->wall() - (now - monitor.hangStart());
            // Two hangs that begin within one second keep two records.
            const QString stem = CrashCapture::fileStem(hangDate_, facts_.pid);
            // The second hang with the same stem gets "-2", the third "-3"; a different stem
            // starts over without a suffix.
            sameNameCount_ = stem == previousName_ ? sameNameCount_ + 1 : 0;
            previousName_ = stem;
            recordName_ = (sameNameCount_ ? stem + QStringLiteral("-%1").arg(sameNameCount_ + 1) : stem) +
                          QStringLiteral(".hang");
            takeSample();
            writeRecord(step.hangSeconds);
            break;
        }
        case HangMonitor::Action::sample: takeSample(); break;
        // Takes no sample, as the thread is moving again. recordName_ is unchanged, so this
        // replaces the record written at the beginning.
        case HangMonitor::Action::end: writeRecord(step.hangSeconds); break;
        }
    }
}

void HangWatchdog::takeSample() {
    // Drops posts left by an answer that came after an earlier deadline; otherwise the wait below
    // would return at once for the wrong request.
    while (::sem_trywait(&sampleReady) == 0) {
    }
    if (::pthread_kill(static_cast<pthread_t>(target_), sampleSignal()) != 0) return;
    struct timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // 200 ms, less than one beat interval. The nanoseconds must stay below one second: 0.9 s plus
    // 0.2 s carries into one more second and 0.1 s.
    deadline.tv_nsec += 200'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    int answered;
    // The deadline is absolute, so a retry after an interruption does not lengthen the wait.
    while ((answered = ::sem_clockwait(&sampleReady, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (answered != 0) return;  // the thread did not answer in time: no sample
    const int depth = std::clamp(sampledDepth.load(), 0, maxSampleFrames);
    // Copied out because the next sample overwrites the buffer.
    samples_.emplace_back(sampledPcs, sampledPcs + depth);
}

void HangWatchdog::writeRecord(double hangSeconds) {
    QJsonObject record{
        {"kind", "hang"},
        {"date", QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(hangDate_)), Qt::UTC)
                     .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
        {"version", facts_.version},
        {"build", facts_.build},
        {"os", facts_.os},
        {"pid", facts_.pid},
        {"hangSeconds", std::round(hangSeconds * 1000) / 1000},
        {"callStack", QJsonDocument::fromJson(callStackTree(samples_)).object()},
    };
    files::makePrivateFolder(folder_);
    // QSaveFile writes to a temporary file and renames it on commit, so an earlier record stays
    // whole until the new one is complete.
    QSaveFile file(folder_ + u'/' + recordName_);
    if (!file.open(QIODevice::WriteOnly)) return;
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Indented);
    // Permissions are narrowed before any content is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

}  // namespace sonark
