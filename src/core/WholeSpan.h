#pragma once

#include "core/Failure.h"

#include <QString>
#include <QtGlobal>

namespace sonark::WholeSpan {

// A remote read found that the video has to be read whole: it belongs in the
// whole-file lane. bytes: what reading it whole fetches.
class Next : public Failure {
public:
    Next(qint64 bytes, qint64 requests);
    qint64 bytes() const noexcept { return bytes_; }
    qint64 requests() const noexcept { return requests_; }

private:
    qint64 bytes_;
    qint64 requests_;
};

// A whole-file read cannot run now; why: the sentence the scan screen shows.
class Waiting : public Failure {
public:
    explicit Waiting(QString why);
    const QString& why() const noexcept { return why_; }

private:
    QString why_;
};

}  // namespace sonark::WholeSpan
