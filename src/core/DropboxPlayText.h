#pragma once

#include "core/Rows.h"

#include <QString>

#include <exception>

namespace sonark {

// The Dropbox web site, as the play sentences name it (a bare host).
inline constexpr const char* dropboxSiteHost = "www.dropbox.com";

// The one sentence the clip player shows when a find's video cannot be
// played. Only the clip's source kind is read. No side effects, never fails.
QString dropboxPlayText(const Clip& clip, const std::exception_ptr& error);

}  // namespace sonark
