/*
 * Gives the root sheets two entries, each with a name, a test on the model, a factory for the
 * dialog and a closing call. The lambdas hold a plain pointer to the model, so it has to outlive
 * them, while the panels are kept alive by shared ownership.
 */
#include "screens/exports/ExportSheetHost.h"

#include "model/AppModel.h"
#include "model/exports/ExportSheetCalls.h"
#include "screens/commands/CommandPanels.h"
#include "screens/commands/RootSheets.h"
#include "screens/exports/ExportSheet.h"
#include "screens/exports/SendToPhoneSheet.h"

namespace sonark {

void addExportSheets(RootSheets& sheets, AppModel& model, std::shared_ptr<Panels> panels) {
    AppModel* m = &model;
    // The folder panel of the window's dialogs; a window without them picks nothing.
    ExportSheet::ChooseFolder choose = [panels](QWidget* parent, const FolderPanels::OpenAsk& ask) -> QString {
        // The cast gives null for an empty pointer as well as for another kind of panels.
        auto* commands = dynamic_cast<CommandPanels*>(panels.get());
        if (!commands) return {};
        const QStringList chosen = commands->port().choose(parent, ask);
        return chosen.isEmpty() ? QString() : chosen.front();
    };
    sheets.add({QStringLiteral("export"), [m] { return m->showExport(); },
                [m, choose](QWidget* w) -> QDialog* { return new ExportSheet(*m, choose, w); },
                [m] { ExportSheetCalls::closeExport(*m); }});
    sheets.add({QStringLiteral("sendToPhone"), [m] { return m->sendRequest().has_value(); },
                [m](QWidget* w) -> QDialog* {
                    // Taken as a copy, so one value is both tested and used; without a request no
                    // dialog is made.
                    const std::optional<SendRequest> request = m->sendRequest();
                    return request ? new SendToPhoneSheet(*m, *request, w) : nullptr;
                },
                [m] { ExportSheetCalls::clearSendRequest(*m); }});
}

}  // namespace sonark
