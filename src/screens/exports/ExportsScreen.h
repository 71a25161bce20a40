#pragma once

// The exports screen: the two exports of the whole library, the clip export
// (the export sheet for everything) and the CSV report of everything; and
// the crew screen, which only explains what crew cards will be.
#include <QWidget>

#include <functional>

class QScrollArea;

namespace sonark {

class AppModel;
namespace kit {
class KitButton;
class ViewBinding;
}  // namespace kit

class ExportsScreen final : public QWidget {
    Q_OBJECT
public:
    // The column never grows past this width; a wider window leaves the rest empty.
    static constexpr int columnWidth = 1000;
    // `saveReport`: the report save panel for everything.
    ExportsScreen(AppModel& model, std::function<void()> saveReport, QWidget* parent = nullptr);

    kit::KitButton* exportButton() const { return export_; }
    kit::KitButton* reportButton() const { return report_; }
    QWidget* column() const { return column_; }

private:
    void refresh();

    AppModel& model_;
    std::function<void()> saveReport_;
    QWidget* column_;
    kit::KitButton* export_;
    kit::KitButton* report_;
    kit::ViewBinding* binding_;
};

class CrewScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 640;
    explicit CrewScreen(QWidget* parent = nullptr);
};

}  // namespace sonark
