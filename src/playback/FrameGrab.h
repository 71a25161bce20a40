#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <stop_token>

namespace sonark {

// One still picture of the movie file at `at` seconds, within `tolerance`
// seconds either side, fitted into box x box as a player shows it. None when
// the file does not open, has no picture there, or the stop is requested.
// Blocking: a worker thread.
std::optional<QImage> grabPicture(const QString& file, double at, double tolerance, int box,
                                  std::stop_token stop = {});

}  // namespace sonark
