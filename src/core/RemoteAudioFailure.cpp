/*
 * Each named factory hands its case and payload to the one private constructor, which has the user
 * text and the journal code built from them for the base class and keeps the payload for
 * comparison and sourceProblem.
 */
#include "core/RemoteAudioFailure.h"

#include "core/RemoteTexts.h"

namespace sonark::RemoteAudio {

// The base is initialized before the members, so text is still whole when its UTF-8 copy is made;
// only afterwards is it moved into text_.
Failure::Failure(Case kind, qint64 number, QString text)
    : sonark::Failure(failureDescription(kind, number, text.toStdString()), failureCode(kind, number)),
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

// http 503 gives the Dropbox text, http 404 none.
std::optional<QString> Failure::sourceProblem() const {
    if (isPassing()) return RemoteText::dropboxStoppedAnswering.toString();
    if (kind_ == Case::offline) return text_;
    return std::nullopt;
}

}  // namespace sonark::RemoteAudio
