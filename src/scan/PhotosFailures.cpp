/*
 * Sorts a caught error by rethrowing it and letting the catch clauses pick its type, since an
 * exception_ptr can't be inspected directly. From that type come a yes or no, a reason text or a
 * journal code. An empty pointer gives false or none before the rethrow, because rethrowing one is
 * undefined behaviour.
 */
#include "scan/PhotosFailures.h"

#include "core/ReasonTexts.h"
#include "footage/CloudMark.h"
#include "footage/PhotosSource.h"
#include "platform/PhotosLibrary.h"

namespace sonark::ScanWording {

bool isPhotosNetworkError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& e) {
        return e.domain() == PlatformError::photosDomain &&
               (e.number() == PlatformError::photosNetworkAccessRequired ||
                e.number() == PlatformError::photosNetworkError);
    } catch (...) {
        return false;
    }
}

bool isPhotosPassing(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CloudStalled&) {
        return true;
    } catch (...) {
        // The pointer still holds the error, so it can be rethrown a second time there to test for
        // the library's network errors.
        return isPhotosNetworkError(error);
    }
}

std::optional<ReadFailureText> photosReadFailureText(const std::exception_ptr& error) {
    using namespace ReasonText;
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CloudStalled&) {
        return ReadFailureText{iCloudStalled.toString(), false};
    } catch (const PhotosSource::Failure& e) {
        switch (e.kind()) {
        case PhotosSource::Failure::Case::notFound: return ReadFailureText{goneFromPhotos.toString(), true};
        case PhotosSource::Failure::Case::iCloudOnly: return ReadFailureText{iCloudOnly.toString(), true};
        case PhotosSource::Failure::Case::noAccess: return ReadFailureText{noPermission.toString(), false};
        }
        // Reached only by a kind outside the three cases; with no default, a compiler can warn
        // when a new kind is left out.
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> photosFailureCode(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CloudStalled&) {
        return QStringLiteral("Cloud.1");
    } catch (const PhotosSource::Failure& e) {
        // Kinds count from 0 and the codes from 1: a kind of 0 gives PhotosSource.1.
        return QStringLiteral("PhotosSource.%1").arg(int(e.kind()) + 1);
    } catch (const PlatformError& e) {
        return e.domain() + u'.' + QString::number(e.number());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace sonark::ScanWording
