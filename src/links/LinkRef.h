#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace sonark::links {

// A shared link as stored for a link source: the link text, in the form in
// which it was added, and its password when it has one. Both are secrets (the
// link alone lets anyone read the sender's files): they live only in the
// keyring and in memory, never in the journal, the settings or an error text.
// An absent password and an empty one are different values; the keyring never
// gives an empty one.
struct LinkRef {
    QString url;
    std::optional<QString> password;

    bool operator==(const LinkRef&) const = default;
};

std::size_t qHash(const LinkRef& ref, std::size_t seed = 0) noexcept;

}  // namespace sonark::links

template <>
struct std::hash<sonark::links::LinkRef> {
    std::size_t operator()(const sonark::links::LinkRef& ref) const noexcept { return sonark::links::qHash(ref); }
};
