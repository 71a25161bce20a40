#pragma once

#include <QStringView>

namespace sonark::RemoteText {

// Problem texts of a source read through Dropbox whose connection failed.
inline constexpr QStringView dropboxStoppedAnswering =
    u"Dropbox stopped answering mid-scan. Scan again in a few minutes: the rest is read then.";

}  // namespace sonark::RemoteText
