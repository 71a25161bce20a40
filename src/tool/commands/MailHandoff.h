#pragma once

// The mail hand-off as the tool makes it: it opens no mail program and no
// file manager; it prints the link ("mail: …") and the files ("reveal: …",
// one line each) for the user to use.

#include "platform/DesktopHandoff.h"

#include <QTextStream>
#include <QUrl>

namespace sonark::tool {

class PrintedMailHandoff final : public DesktopHandoff {
public:
    explicit PrintedMailHandoff(QTextStream& out) : out_(out) {}
    void reveal(const QStringList& paths) override {
        for (const QString& path : paths) out_ << "reveal: " << path << "\n";
        out_.flush();
    }
    bool openPath(const QString& path) override {
        out_ << "open: " << path << "\n";
        out_.flush();
        return true;
    }
    bool openWebAddress(const QUrl& url) override {
        out_ << "open: " << url.toString() << "\n";
        out_.flush();
        return true;
    }
    bool mailTakesAttachments() override { return false; }
    bool openMailto(const QString& url) override {
        out_ << "mail: " << url << "\n";
        out_.flush();
        return true;
    }

private:
    QTextStream& out_;
};

}  // namespace sonark::tool
