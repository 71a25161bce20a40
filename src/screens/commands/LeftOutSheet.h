#pragma once

// The left-out sheet: what the catalog left out of one tracks folder, grouped
// by kind with a line on why, with Add Anyway for one file, "Add These N" for
// a group and "Add All N" for the folder. The list is an item model with a
// painting delegate; each row reads as one element to assistive tools.
#include "screens/commands/logic/LeftOutView.h"
#include "screens/kit/Sheet.h"
#include "screens/kit/ViewBinding.h"

#include <QAbstractListModel>
#include <QSet>

class QLabel;
class QListView;
class QStackedLayout;

namespace sonark {

class AppModel;
namespace kit {
class EmptyState;
class KitButton;
}  // namespace kit

// The list's rows: per section a heading and an explanation, then its files.
class LeftOutRows final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1, rowRole, sectionRole };
    enum class Kind { heading, explanation, file };

    using QAbstractListModel::QAbstractListModel;
    void setView(const LeftOutView::View& view);
    const LeftOutView::View& view() const { return view_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    struct Entry {
        Kind kind = Kind::heading;
        int section = 0;
        int file = -1;
    };
    const Entry& entry(int row) const { return entries_.at(row); }

private:
    LeftOutView::View view_;
    QList<Entry> entries_;
};

class LeftOutSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{760, 620};

    LeftOutSheet(AppModel& model, QString sourceID, QWidget* parent);

    const LeftOutView::View& view() const { return rows_->view(); }
    QListView* list() const { return list_; }
    // What the rows' and sections' buttons do (also reached by keys and tests).
    void addFile(int section, int file);
    void addSection(int section);
    void addAll();
    const QSet<QString>& asked() const { return asked_; }

private:
    void refresh();
    void add(const QList<CatalogImporter::LeftOut>& files);

    AppModel& model_;
    QString sourceID_;
    QSet<QString> asked_;
    bool wasRunning_ = false;
    QList<CatalogImporter::LeftOut> lastFiles_;
    LeftOutRows* rows_;
    QListView* list_;
    kit::EmptyState* empty_;
    QStackedLayout* stack_;
    QLabel* title_;
    QLabel* subtitle_;
    kit::KitButton* showFolder_;
    kit::KitButton* addAll_;
    kit::KitButton* done_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
