/*
 * Turns the mode and layout choices into picker texts and back, with one table for both directions
 * so that they can't drift apart. It also holds the exporter that writes nothing but reports like
 * a real run.
 */
#include "exports/ClipExporter.h"

namespace sonark {

namespace {

struct ModeText {
    ClipExporter::Mode mode;
    const char16_t* text;
};
// A new mode needs a row here: without one its text is empty and no text leads back to it. The
// layouts work the same way.
constexpr ModeText modeTexts[] = {
    {ClipExporter::Mode::moment, u"The moment (30 s)"},
    {ClipExporter::Mode::whole, u"The whole file"},
};

struct LayoutText {
    ClipExporter::Layout layout;
    const char16_t* text;
};
constexpr LayoutText layoutTexts[] = {
    {ClipExporter::Layout::releaseTrack, u"Release \u203A Track"},
    {ClipExporter::Layout::nightTrack, u"Night \u203A Track"},
    {ClipExporter::Layout::flat, u"All in one folder"},
};

}  // namespace

QString ClipExporter::toText(Mode mode) {
    for (const ModeText& m : modeTexts)
        if (m.mode == mode) return QString::fromUtf16(m.text);
    return {};
}

QString ClipExporter::toText(Layout layout) {
    for (const LayoutText& l : layoutTexts)
        if (l.layout == layout) return QString::fromUtf16(l.text);
    return {};
}

// Compares the whole text, case and spaces included.
std::optional<ClipExporter::Mode> ClipExporter::modeFromText(const QString& text) {
    for (const ModeText& m : modeTexts)
        if (text == QString::fromUtf16(m.text)) return m.mode;
    return std::nullopt;
}

std::optional<ClipExporter::Layout> ClipExporter::layoutFromText(const QString& text) {
    for (const LayoutText& l : layoutTexts)
        if (text == QString::fromUtf16(l.text)) return l.layout;
    return std::nullopt;
}

// For two finds the progress is (0, 2), (1, 2), (2, 2); for none just (0, 0).
ClipExporter::Result ClipExporter::Unavailable::exportClips(const Request& request) {
    Result result;
    result.folder = request.folder;
    const qint64 total = request.finds.size();
    for (qint64 i = 0; i < total; ++i) {
        if (request.progress) request.progress(i, total);
        result.failed.append({request.finds[i].fileName, unavailableReason});
    }
    if (request.progress) request.progress(total, total);
    return result;
}

}  // namespace sonark
