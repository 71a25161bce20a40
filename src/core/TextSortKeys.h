#pragma once

// Collation keys for the text orders of core/Text.h. Two keys compared byte
// by byte (as std::string_view) order as the matching comparison orders
// their texts before its tie-break: making a key costs about one comparison,
// so a sort of n texts collates n times instead of n log n.

#include <QString>

#include <string>

namespace sonark::text {

class SortKeyMaker {
public:
    enum class Order {
        fileManager,  // compareFileManagerOrder: numbers by value, case ignored
        localized,    // compareLocalizedCaseInsensitive
    };

    // The collator of the locale (none: the user's) for the calling thread;
    // a maker is used on the thread that made it.
    explicit SortKeyMaker(Order order, const char* locale = nullptr);

    // False when the locale has no collator: compare the texts themselves.
    bool usable() const { return collator_ != nullptr; }
    // Appends the key of `s` to `out` (nothing when not usable).
    void append(const QString& s, std::string& out) const;

private:
    void* collator_ = nullptr;  // the thread's icu::Collator, owned there
};

}  // namespace sonark::text
