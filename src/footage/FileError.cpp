/*
 * Builds the failures that opening and listing footage throw, giving the base class a text and a
 * short key for each. Codes 4 and 260 share the not-found text, so only their keys, "file.4" and
 * "file.260", and the number tell them apart.
 */
#include "footage/FileError.h"

#include "core/ReasonTexts.h"

namespace sonark {

namespace {

QString fileErrorText(FileError::Code code) {
    switch (code) {
    case FileError::Code::fileReadNoPermission: return ReasonText::noPermissionLinux.toString();
    case FileError::Code::featureUnsupported: return QStringLiteral("This can't be done with this video here.");
    default: return ReasonText::notFound.toString();
    }
}

}  // namespace

FileError::FileError(Code code)
    : Failure(fileErrorText(code).toStdString(), "file." + std::to_string(static_cast<int>(code))), code_(code) {}

Placeholder::Placeholder(const QString& reason) : Failure(reason.toStdString(), "placeholder"), reason_(reason) {}

SourceUnavailable::SourceUnavailable(const QString& what)
    : Failure(QStringLiteral("%1 can't be read by this version of Sonark yet.").arg(what).toStdString(),
              "source.unavailable") {}

}  // namespace sonark
