#pragma once

// The desktop's clipboard as the model reads it: the window hands the
// clipboard's plain text (read on the main thread), the tool and the tests a
// memory clipboard that never touches the desktop's.

#include <QString>

#include <memory>
#include <optional>

namespace sonark {

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // The clipboard's plain text; none when it holds no text. Main thread.
    virtual std::optional<QString> text() const = 0;
};

// A clipboard of its own, empty when made.
class MemoryClipboard final : public ClipboardPort {
public:
    std::optional<QString> text() const override { return text_; }
    void setText(std::optional<QString> text) { text_ = std::move(text); }

private:
    std::optional<QString> text_;
};

// A clipboard text worth offering as a link: not empty and shorter than this
// many UTF-16 units (a longer one is a document, not a pasted link).
inline constexpr qsizetype pasteboardTextLimit = 4000;

// The clipboard's text when it is worth offering as a link; none otherwise.
// Never fails.
std::optional<QString> readPasteboardLink(const ClipboardPort& clipboard);

}  // namespace sonark
