#include "screens/kit/logic/Texts.h"

namespace sonark::kit {

QString menuText(const QString& plain) {
    QString text = plain;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString shownMenuText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // "&&" is one ampersand; a single "&" only marks the next letter.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

QString windowTitle(const QString& plain) {
    // Qt shows "[*][*]" as a literal "[*]" and takes a single one as the mark.
    QString title = plain;
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

QString message(const QString& plain) {
    // The opening tag makes the guess certain; white-space:pre-wrap keeps the
    // breaks and spaces of the plain text, as Qt's own conversion does.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() + QStringLiteral("</p>");
}

QString tooltip(const QString& plain) {
    return message(plain);
}

}  // namespace sonark::kit
