#pragma once

// Opening and closing the add-a-link sheet: from a button with no text, from
// a drop or a paste with text, and from the clipboard when it opens empty;
// and the lookup through which the sheet learns that a link is already a
// source. The sheet reaches the model through hooks that hold it weakly: a
// model that went answers "Sonark isn't ready yet." (add, sign-in), nothing
// (lookup) and no scan. Main thread.

#include "core/Rows.h"
#include "dropbox/client/DropboxHosts.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;
class LinkSheetModel;

// A paste of more than 20,000 UTF-8 bytes keeps its first 20,000 characters.
QString cutPastedText(const QString& text);

// Shows the sheet, or with text reuses the one shown: the text (cut and
// trimmed) replaces the sheet's, the password is emptied and the link is
// checked. A new sheet without text offers a link found on the clipboard.
void openLinkSheet(AppModel& model, std::optional<QString> text = std::nullopt);
// A paste caught anywhere in the main window: false for no text or only
// white space, else the sheet opens with it.
bool acceptPastedLink(AppModel& model, std::optional<QString> text);
// The sheet was dismissed: its check and counting walk end, its preview is
// dropped, and the model shows no sheet.
void closeLinkSheet(AppModel& model);
// The empty sheet's look at the clipboard: a Dropbox link there becomes the
// sheet's text and is checked, unless the user typed or pasted meanwhile.
QCoro::Task<void> offerClipboardLink(QPointer<LinkSheetModel> sheet, dropbox::DropboxHosts hosts = {});
// The link source that already holds this link (its hash) and still has it
// in the keyring (also when the keyring cannot answer); none otherwise.
QCoro::Task<std::optional<SourceRow>> existingLinkSource(QPointer<AppModel> model, QString link);

}  // namespace sonark
