#pragma once

#include <QByteArray>
#include <QString>

#include <concepts>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sonark {

// One argument bound to a statement parameter. Texts bind as UTF-8 (up to a
// first NUL character), bytes as a blob (empty bytes stay a zero-length blob,
// never NULL), and an absent optional as NULL.
class SQLValue {
public:
    enum class Kind { integer, real, text, blob, null };

    SQLValue() : value_(std::monostate{}) {}
    SQLValue(std::nullptr_t) : value_(std::monostate{}) {}
    SQLValue(std::nullopt_t) : value_(std::monostate{}) {}
    SQLValue(bool value) : value_(qint64(value ? 1 : 0)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    SQLValue(T value) : value_(static_cast<qint64>(value)) {}
    SQLValue(double value) : value_(value) {}
    SQLValue(const QString& value) : value_(value) {}
    SQLValue(const char* value) : value_(QString::fromUtf8(value)) {}
    SQLValue(const std::string& value) : value_(QString::fromStdString(value)) {}
    SQLValue(const QByteArray& bytes) : value_(bytes) {}
    template <class T>
    SQLValue(const std::optional<T>& value) : SQLValue(value ? SQLValue(*value) : SQLValue()) {}

    static SQLValue blob(const QByteArray& bytes) { return SQLValue(bytes); }
    static SQLValue null() { return SQLValue(); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    qint64 integer() const { return std::get<qint64>(value_); }
    double real() const { return std::get<double>(value_); }
    const QString& text() const { return std::get<QString>(value_); }
    const QByteArray& bytes() const { return std::get<QByteArray>(value_); }

    bool operator==(const SQLValue&) const = default;

private:
    // The order of the alternatives is the order of Kind.
    std::variant<qint64, double, QString, QByteArray, std::monostate> value_;
};

// Arguments bound to parameters 1, 2, 3 ... in list order.
using SQLArgs = std::vector<SQLValue>;

}  // namespace sonark
