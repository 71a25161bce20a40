/*
 * Builds two kinds of Failure, each with its own second text.
 */
#include "core/WholeSpan.h"

namespace sonark::WholeSpan {

Next::Next(qint64 bytes, qint64 requests)
    : Failure("This video has to be read whole.", "wholeSpan"), bytes_(bytes), requests_(requests) {}

// The base is built before why_, so the text is read before it is moved from.
Waiting::Waiting(QString why) : Failure(why.toStdString(), "wholeSpanWaits"), why_(std::move(why)) {}

}  // namespace sonark::WholeSpan
