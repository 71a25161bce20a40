#pragma once

#include "core/Failure.h"

#include <QString>

namespace sonark {

// A file or folder that cannot be reached or read, with the numbers that the
// scan's failure wording keys on: a source row that is gone (4), a file that
// is refused (257), a file or folder that is not there (260), and a file that
// can be had only in part here (3328: only a moment of a video that Dropbox
// alone holds, or a link only the shared-link reader may follow).
class FileError : public Failure {
public:
    enum class Code {
        fileNoSuchFile = 4,
        fileReadNoPermission = 257,
        fileReadNoSuchFile = 260,
        featureUnsupported = 3328,
    };

    explicit FileError(Code code);
    Code code() const { return code_; }
    int number() const { return static_cast<int>(code_); }

private:
    Code code_;
};

// A file that cannot be read where it is (empty, online only, a placeholder
// that cannot be read through Dropbox); its reason is the file's problem text.
class Placeholder : public Failure {
public:
    explicit Placeholder(const QString& reason);
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// A kind of source this program cannot read yet. Its listing and opening fail
// rather than come back empty, since an empty listing would mark every video
// of the source as gone.
class SourceUnavailable : public Failure {
public:
    explicit SourceUnavailable(const QString& what);
};

}  // namespace sonark
