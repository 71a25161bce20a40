#pragma once

// A crew card: a user's track fingerprints, never their sound, for friends
// who use the phone app. This program holds the card's model and the coded
// form of its parts only; nothing here makes, stores or reads a whole card.
// A ref's signature bytes travel after the coded part, in the card's tail:
// the coded ref carries only their count.

#include "core/Failure.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <any>
#include <memory>
#include <optional>

namespace sonark {

struct CrewCard {
    enum class Kind { crew, wanted, night };

    // How many signature bytes the card still has to hand out while its refs
    // are decoded; one shared counter for all refs of one card.
    struct ByteBudget {
        qint64 left = 0;
    };
    // What a decoder carries besides the data: a ByteBudget (as a
    // std::shared_ptr<ByteBudget>) under tailBytesKey(), or nothing.
    using UserInfo = QHash<QString, std::any>;
    // "sonark.cardTailBytes".
    static const QString& tailBytesKey();

    // A missing key or a value of the wrong type: the coder's own error.
    class CodingError : public Failure {
    public:
        explicit CodingError(const QString& key);
    };

    class FormatError : public Failure {
    public:
        enum class Case { newerFormat, notACard, truncated, sealedFile };
        explicit FormatError(Case c, quint8 version = 0);
        Case which() const noexcept { return case_; }
        quint8 version() const noexcept { return version_; }
        static QString text(Case c);

        bool operator==(const FormatError& other) const noexcept {
            return case_ == other.case_ && version_ == other.version_;
        }

    private:
        Case case_;
        quint8 version_;
    };

    // Without a budget a ref may claim at most this many bytes. A reader of
    // whole cards must pass the tail's length as a budget.
    static constexpr qint64 maxRefBytes = 16'777'216;

    struct Ref {
        QString family;  // "speed", "stretch" or "pitch", as for track copies
        float rate = 1;
        float pitch = 1;
        QByteArray signature;

        bool operator==(const Ref&) const = default;

        // "family", "rate", "pitch" and "bytes" (the signature's length).
        QJsonObject encode() const;
        // The signature comes back as that many zero bytes, a placeholder for
        // the bytes taken from the tail afterwards. Throws CodingError, or
        // FormatError truncated when "bytes" is below 1, above the budget's
        // left (which it then lowers), or without a budget above maxRefBytes.
        static Ref decode(const QJsonObject& object, const UserInfo& info = {});
    };

    struct Song {
        QString label;
        bool hidden = false;
        QList<Ref> refs;

        bool operator==(const Song&) const = default;

        QJsonObject encode() const;
        static Song decode(const QJsonObject& object, const UserInfo& info = {});
    };

    QString id;
    QString owner;
    Kind kind = Kind::crew;
    double createdAt = 0;  // seconds since 1970
    double expiresAt = 0;
    std::optional<double> since;
    QList<Song> songs;

    bool operator==(const CrewCard&) const = default;

    // "crew", "wanted", "night".
    static QString toText(Kind kind);
    // Throws CodingError for any other text.
    static Kind kindFromText(const QString& text);
};

}  // namespace sonark
