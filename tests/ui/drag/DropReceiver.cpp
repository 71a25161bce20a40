// Another program's window that takes file drops, for the test of dragging a
// find out of the clip table. It opens at the place and size given, says
// "ready X Y W H" (its place on the screen) once it is on screen, "enter"
// and "move" while a drag passes over it, and for each drop the text, every
// URL as "url: " and a local file's path as "file: ", then "dropped". Every
// line is flushed at once: the test reads them while the drag runs.
//   sonark_drop_receiver X Y W H
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void sayLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class DropReceiver final : public QWidget {
public:
    DropReceiver() {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Drop Receiver"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (said_) return;
        said_ = true;
        const QPoint at = mapToGlobal(QPoint(0, 0));
        sayLine(QStringLiteral("ready %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(width()).arg(height()));
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        sayLine(QStringLiteral("enter"));
        takeCopy(*event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        sayLine(QStringLiteral("move"));
        takeCopy(*event);
    }
    void dropEvent(QDropEvent* event) override {
        const QMimeData* data = event->mimeData();
        sayLine(QStringLiteral("text: ") + data->text());
        for (const QUrl& url : data->urls()) {
            sayLine(QStringLiteral("url: ") + url.toString());
            if (url.isLocalFile()) sayLine(QStringLiteral("file: ") + url.toLocalFile());
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        sayLine(QStringLiteral("dropped"));
    }

private:
    static void takeCopy(QDropEvent& event) {
        if (!(event.possibleActions() & Qt::CopyAction)) {
            event.ignore();
            return;
        }
        event.setDropAction(Qt::CopyAction);
        event.accept();
    }

    bool said_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: sonark_drop_receiver X Y W H\n", stderr);
        return 2;
    }
    DropReceiver window;
    window.move(args[1].toInt(), args[2].toInt());
    window.resize(args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
