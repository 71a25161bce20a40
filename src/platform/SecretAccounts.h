#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// A secrets store that can name the accounts of the items it keeps under a
// service without reading a secret (no unlock prompt). Stores that cannot
// (the memory one, whose items end with the process) do not offer it.
class SecretAccounts {
public:
    virtual ~SecretAccounts() = default;
    // The accounts, sorted; none when the store cannot answer now.
    virtual std::optional<QStringList> accounts(const QString& service) = 0;
};

}  // namespace sonark
