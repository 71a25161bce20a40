#pragma once

#include "scan/ScanFailures.h"

#include <QString>

#include <exception>
#include <optional>

namespace sonark::ScanWording {

// The photo library's network errors (network access required, network
// error): passing, though no network type of their own.
bool isPhotosNetworkError(const std::exception_ptr& error);
// The passing failures of Photos clips and iCloud downloads: a download that
// stopped sending, and the library's network errors.
bool isPhotosPassing(const std::exception_ptr& error);
// The reason of a failed Photos clip or iCloud download; none for other errors.
std::optional<ReadFailureText> photosReadFailureText(const std::exception_ptr& error);
// The journal's short name of a Photos or iCloud error; none for other errors:
//   Cloud.1 an iCloud download that stopped sending;
//   PhotosSource.1 not found, PhotosSource.2 only in iCloud, PhotosSource.3 no access;
//   <domain>.<number> an error the library or the network reported.
std::optional<QString> photosFailureCode(const std::exception_ptr& error);

}  // namespace sonark::ScanWording
