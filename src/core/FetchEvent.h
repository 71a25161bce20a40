#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>

namespace sonark {

// What a remote sound read reports for one video, handed to
// ProgressTracker::fetchEvent with the video's id.
namespace FetchEvents {

// The read plan: range requests, bytes to fetch and the plan's strategy
// ("wholeSpan" for a whole-span plan).
struct Planned {
    qint64 requests = 0;
    qint64 bytes = 0;
    QString strategy;
};
// Fetching began.
struct Started {};
// One fetched piece and its bytes.
struct Progress {
    qint64 bytes = 0;
};

}  // namespace FetchEvents

using FetchEvent = std::variant<FetchEvents::Planned, FetchEvents::Started, FetchEvents::Progress>;

}  // namespace sonark
