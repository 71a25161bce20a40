#pragma once

#include <QString>

// Who this program is: fixed when the build is configured.
namespace sonark::BuildIdentity {

// The build number: it changes with every version of the source, and a
// library opened by another build gets a safety copy first.
QString buildNumber();

// The bundle identifier: the label's release identifier only in a packaged
// release, a development identifier in every other build.
QString bundleID();

// The program's version ("0.1.0"), as the build declares it.
QString version();

}  // namespace sonark::BuildIdentity
