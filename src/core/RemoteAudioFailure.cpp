#include "core/RemoteAudioFailure.h"

#include "core/RemoteTexts.h"

namespace sonark::RemoteAudio {

namespace {

std::string caseCode(Failure::Case kind, qint64 number) {
    using C = Failure::Case;
    switch (kind) {
    case C::unsupported: return "unsupported";
    case C::corrupt: return "corrupt";
    case C::tooBig: return "tooBig";
    case C::offline: return "offline";
    case C::http: return "http" + std::to_string(number);
    case C::deferred: return "deferred";
    case C::notMovie: return "notMovie";
    case C::fragmented: return "fragmented";
    case C::noAudio: return "noAudio";
    case C::rangeIgnored: return "rangeIgnored";
    case C::tooInterleaved: return "tooInterleaved";
    case C::truncated: return "truncated";
    case C::sizeChanged: return "sizeChanged";
    case C::multiRangeUnsupported: return "multiRange";
    }
    return "unknown";
}

QString caseText(Failure::Case kind, qint64 number, const QString& text) {
    using C = Failure::Case;
    switch (kind) {
    case C::unsupported: return QStringLiteral("This video's kind of sound can't be read through Dropbox: ") + text;
    case C::corrupt: return QStringLiteral("This video looks damaged on Dropbox: ") + text;
    case C::tooBig:
        return QStringLiteral("This video is too big to read through Dropbox (%1 bytes).").arg(number);
    case C::offline: return text;
    case C::http: return QStringLiteral("Dropbox answered with an error (HTTP %1).").arg(number);
    case C::deferred: return QStringLiteral("Reading this video through Dropbox was put off for later.");
    case C::notMovie: return QStringLiteral("This file on Dropbox is not a movie.");
    case C::fragmented: return QStringLiteral("This movie is stored in pieces that can't be read through Dropbox.");
    case C::noAudio: return QStringLiteral("No sound in this video.");
    case C::rangeIgnored: return QStringLiteral("Dropbox sent the whole file where a part was asked for.");
    case C::tooInterleaved:
        return QStringLiteral("This movie's sound is spread too thinly to read through Dropbox.");
    case C::truncated: return QStringLiteral("This video on Dropbox is cut short.");
    case C::sizeChanged: return QStringLiteral("This video changed on Dropbox while it was read.");
    case C::multiRangeUnsupported: return QStringLiteral("Dropbox refused to send several parts at once.");
    }
    return QString();
}

}  // namespace

Failure::Failure(Case kind, qint64 number, QString text)
    : sonark::Failure(caseText(kind, number, text).toStdString(), caseCode(kind, number)),
      kind_(kind),
      number_(number),
      text_(std::move(text)) {}

Failure Failure::unsupported(const QString& what) { return {Case::unsupported, 0, what}; }
Failure Failure::corrupt(const QString& what) { return {Case::corrupt, 0, what}; }
Failure Failure::tooBig(qint64 bytes) { return {Case::tooBig, bytes, {}}; }
Failure Failure::offline(const QString& text) { return {Case::offline, 0, text}; }
Failure Failure::http(int status) { return {Case::http, status, {}}; }
Failure Failure::deferred(qint64 requests) { return {Case::deferred, requests, {}}; }
Failure Failure::of(Case kind) { return {kind, 0, {}}; }

bool Failure::isPassing() const noexcept { return kind_ == Case::http && (number_ == 429 || number_ >= 500); }

std::optional<QString> Failure::sourceProblem() const {
    if (isPassing()) return RemoteText::dropboxStoppedAnswering.toString();
    if (kind_ == Case::offline) return text_;
    return std::nullopt;
}

}  // namespace sonark::RemoteAudio
