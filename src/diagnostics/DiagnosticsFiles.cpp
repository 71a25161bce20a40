#include "diagnostics/DiagnosticsFiles.h"

#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/MacPaths.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::diagnosticsFiles {

namespace {

// The range the text can hold: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr double firstWritable = -62135596800.0;
constexpr double lastWritable = 253402300799.0;

}  // namespace

QString folder() { return MacPaths::folder(QStringLiteral("Diagnostics")); }

std::optional<QByteArray> read(const QString& path) {
    QFile file;
    if (!files::open(file, path, QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

namespace {

// Makes the folder; what stands in its place afterwards when it is no folder.
WriteOutcome diagnosticsWriteFolder(const QString& dir) {
    files::makePrivateFolder(dir);
    const QByteArray name = fileSystemName(dir);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    if (::lstat(name.constData(), &status) == 0) return {WriteOutcome::Failed::folderTaken, {}};
    // Asked again for the reason: the first attempt's errno is not kept.
    if (::mkdir(name.constData(), 0700) == 0) return {};
    return {WriteOutcome::Failed::folder, qt_error_string(errno)};
}

WriteOutcome diagnosticsWriteFailed(const QString& why) { return {WriteOutcome::Failed::file, why}; }

}  // namespace

WriteOutcome write(const QString& dir, const QString& name, const QByteArray& bytes) {
    if (WriteOutcome folder = diagnosticsWriteFolder(dir); !folder) return folder;
    QSaveFile file(dir + u'/' + name);
    if (!file.open(QIODevice::WriteOnly)) return diagnosticsWriteFailed(file.errorString());
    // The records name the user's runs and journal lines: only the owner reads them.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return diagnosticsWriteFailed(why);
    }
    if (!file.commit()) return diagnosticsWriteFailed(file.errorString());
    return {};
}

bool remove(const QString& dir, const QString& name) {
    return files::remove(dir + u'/' + name) || errno == ENOENT;
}

QString dateText(double seconds) {
    const double clamped = std::isfinite(seconds) ? std::clamp(std::floor(seconds), firstWritable, lastWritable) : 0.0;
    const auto whole = static_cast<qint64>(clamped);
    return QDateTime::fromSecsSinceEpoch(whole, Qt::UTC).toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'");
}

namespace {

// The value of `n` ASCII digits at `at`; -1 when one is not a digit.
int diagnosticsDigits(QStringView text, qsizetype at, int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

std::optional<double> readDate(QStringView text) {
    // yyyy-MM-ddTHH:mm:ss then Z (20 characters) or +hh:mm (25 characters).
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = diagnosticsDigits(text, 0, 4), month = diagnosticsDigits(text, 5, 2),
              day = diagnosticsDigits(text, 8, 2), hour = diagnosticsDigits(text, 11, 2),
              minute = diagnosticsDigits(text, 14, 2), second = diagnosticsDigits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    int offset = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z') return std::nullopt;
    } else {
        const char16_t sign = text[19].unicode();
        const int oh = diagnosticsDigits(text, 20, 2), om = diagnosticsDigits(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (sign == u'-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime at(date, time, Qt::UTC);
    // An offset can carry a date past the ends of the range; such a date could not be written back.
    const double seconds = double(at.toSecsSinceEpoch() - offset);
    if (seconds < firstWritable || seconds > lastWritable) return std::nullopt;
    return seconds;
}

}  // namespace sonark::diagnosticsFiles
