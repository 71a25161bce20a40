/*
 * Filters the clipboard's text by length: 3999 units pass, while 0 or 4000 give none.
 */
#include "model/links/ClipboardPort.h"

namespace sonark {

std::optional<QString> readPasteboardLink(const ClipboardPort& clipboard) {
    std::optional<QString> text = clipboard.text();
    if (!text || text->isEmpty() || text->size() >= pasteboardTextLimit) return std::nullopt;
    return text;
}

}  // namespace sonark
