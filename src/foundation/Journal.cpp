#include "foundation/Journal.h"
#include "foundation/JournalWait.h"

#include "core/FileNames.h"
#include "foundation/MacPaths.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sonark {

namespace {

constexpr qint64 journalLimit = 4'194'304;  // 4 MiB: past this the file is cut back
constexpr qint64 journalKeep = 2'097'152;   // 2 MiB: what a cut keeps
constexpr int fieldCharacters = 48;         // user-perceived characters of a text value

struct HookBox {
    std::mutex lock;  // guards hook; a leaf lock: the hook runs after it is released
    JournalHook hook;
};

HookBox& hookBox() {
    static HookBox* box = new HookBox;
    return *box;
}

// The serial journal queue: one thread, lines in submission order. It is never
// destroyed, so a line submitted during shutdown cannot touch a dead object.
class JournalQueue {
public:
    JournalQueue() { std::thread([this] { run(); }).detach(); }

    void submit(QByteArray line) {
        {
            std::lock_guard guard(lock_);
            lines_.push_back(std::move(line));
            ++submitted_;
        }
        wake_.notify_all();
    }

    void flush() {
        std::unique_lock guard(lock_);
        const quint64 target = submitted_;
        done_.wait(guard, [&] { return written_ >= target; });
    }

    bool flushWithin(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        const quint64 target = submitted_;
        return done_.wait_for(guard, limit, [&] { return written_ >= target; });
    }

private:
    void run() {
        for (;;) {
            QByteArray line;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return !lines_.empty(); });
                line = std::move(lines_.front());
                lines_.pop_front();
            }
            appendJournalLine(MacPaths::journal(), line);
            {
                std::lock_guard guard(lock_);
                ++written_;
            }
            done_.notify_all();
        }
    }

    // Guards the queue and the counts; a leaf lock: lines are written to the
    // file after it is released. Callers may hold their own locks when they
    // journal (the settings store does), never this one.
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<QByteArray> lines_;
    quint64 submitted_ = 0;
    quint64 written_ = 0;
};

JournalQueue& queue() {
    static JournalQueue* q = new JournalQueue;
    return *q;
}

// Numbers are written the same in every locale: to_chars never uses a decimal comma.
QString formatDouble(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e9)
        return QString::number(static_cast<qint64>(value));
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString formatText(QString text) {
    text.replace(u'\n', u' ');
    text.replace(u' ', u'_');
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == fieldCharacters) {
            const qsizetype cut = graphemes.position();
            if (cut < text.size()) return text.left(cut) + QChar(0x2026);
            break;
        }
    }
    return text;
}

QString formatValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double: return formatDouble(value.toDouble());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    default: return formatText(value.toString());
    }
}

}  // namespace

void setJournalHook(JournalHook hook) {
    HookBox& box = hookBox();
    std::lock_guard guard(box.lock);
    box.hook = std::move(hook);
}

QString journalField(const QString& key, const QVariantMap& fields) {
    return key + u'=' + formatValue(fields.value(key));
}

QString journalLine(const QString& stamp, const QString& event, const QVariantMap& fields) {
    QStringList keys = fields.keys();
    // Plain comparison by code points (QString's operator< compares UTF-16 units,
    // which orders characters beyond the BMP differently).
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QString line = stamp + u' ' + event;
    for (const QString& key : keys) line += u' ' + journalField(key, fields);
    return line;
}

void journal(const QString& event, const QVariantMap& fields) {
    JournalHook hook;
    {
        HookBox& box = hookBox();
        std::lock_guard guard(box.lock);
        hook = box.hook;
    }
    if (hook) hook(event, fields);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    queue().submit(journalLine(stamp, event, fields).toUtf8() + '\n');
}

void appendJournalLine(const QString& path, const QByteArray& line) {
    const QByteArray name = fileSystemName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        const int created = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (created >= 0) {
            [[maybe_unused]] auto n = ::write(created, line.constData(), static_cast<size_t>(line.size()));
            ::close(created);
        }
        return;
    }
    const ssize_t wrote = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    const off_t end = wrote < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (end > journalLimit) {
        QFile whole(path);
        if (whole.open(QIODevice::ReadOnly)) {
            const QByteArray all = whole.readAll();
            whole.close();
            QSaveFile cut(path);
            if (cut.open(QIODevice::WriteOnly)) {
                cut.write(all.right(journalKeep));
                cut.commit();
            }
        }
    }
    ::close(fd);
}

void journalFlush() { queue().flush(); }

bool journalFlushWithin(std::chrono::milliseconds limit) { return queue().flushWithin(limit); }

}  // namespace sonark
