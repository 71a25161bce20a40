#pragma once

// What a find dragged out of the clip table offers a drop: its title as text
// at once, and its handout file as a URI list once the board holds it ready.
// A drop target asks on the main thread, so nothing here ever waits for the
// making: before the file is ready the list is empty (the drag itself started
// the making, and the next drag drops the file). Copy only.
#include "core/Rows.h"

#include <QMimeData>
#include <QPointer>

namespace sonark {

class HandoutBoard;

class HandoutMime final : public QMimeData {
    Q_OBJECT
public:
    HandoutMime(const Clip& clip, const QString& songTitle, HandoutBoard& board);

    // Artist, song title, filmed day and file name, joined by " - ".
    static QString title(const Clip& clip, const QString& songTitle);

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;

private:
    Clip clip_;
    QString songTitle_;
    QPointer<HandoutBoard> board_;
};

}  // namespace sonark
