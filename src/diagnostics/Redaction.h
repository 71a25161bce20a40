#pragma once

// The privacy operations every producer of diagnostic text uses: which call
// frames are the program's own, and the redaction of free text (paths, media
// file names, quoted titles, addresses). Pure; any thread.

#include "core/Regex.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// The 27 extensions of sound, movie and picture files, lower case.
const QSet<QString>& mediaFileExtensions();
// Words with a slash that are not paths: "Trace/BPT" and "I/O".
const QSet<QString>& keptSlashWords();
// Text in curly double or single quotes, guillemets, straight double quotes,
// or straight single quotes that do not stand inside a word (an apostrophe in
// a contraction starts nothing).
const Regex& quotedSpanPattern();

// "Sonark+0xff" when the image is the program's own (its name begins with
// "Sonark", has at most 32 characters, all ASCII letters, digits, ".", "_"
// or "-"); none otherwise.
std::optional<QString> makeOwnFrame(const QString& image, quint64 offset);
// The first of the frame lines ("image +0xOFFSET") that lies in the program's
// own image, its offset rewritten in lower case without leading zeros.
std::optional<QString> findOwnFrame(const QStringList& frames);

// The text as one line of at most `limit` characters plus "…": quoted
// passages become "…", each line goes through redactLine, lines are joined by
// spaces.
QString redact(const QString& text, int limit);
// One line with paths, media file names (back to their label) and addresses
// taken out.
QString redactLine(const QString& line);
// Whether a word names a media file (its extension is a media extension).
bool looksLikeMediaFile(const QString& word);

// The 64-bit FNV-1a hash of the text's UTF-8 bytes in lower-case hexadecimal.
QString fnv1aHex(const QString& text);

}  // namespace sonark
