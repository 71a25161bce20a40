/*
 * Builds the near-copies part of the Footage screen and keeps it in step with the model's copies
 * state. A binding on that state runs refresh(), which derives one CopiesSectionText and writes it
 * into the widgets when it differs from the last one shown. Kept groups become rows keyed by group
 * ID, and a row's button carries just that ID. A click looks the group up in the model again and
 * hands a copy of it to a task; the rows themselves change through refresh().
 */
#include "screens/footage/CopiesSection.h"

#include "model/AppModel.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sonark {

struct CopiesSectionSteps {
    // The arguments come by value because a coroutine keeps its own copies of them across a wait,
    // while references could dangle. The model comes as a QPointer, which reads null if the model
    // is gone by the time the task starts.
    static QCoro::Task<void> putBack(TaskGuard guard, QPointer<AppModel> model, IndexCopies::CopyGroup group) {
        if (!model) co_return;
        QCoro::Task<void> putting = model->putCopiesBack(std::move(group));
        // Nothing follows this wait, so no pointer has to be checked again after it.
        co_await guard(std::move(putting));
    }
};

namespace copies_section {

// A kept group's row: the keeper's picture, name and folded line, "Put Back".
class KeptRow final : public footage::SurfaceBox {
public:
    // Builds the row blank: picture, name and folded line are filled by showRow(). The button is
    // not connected here because the row does not know its group; makeRow() does that.
    KeptRow(const ThumbnailSource& thumbnails, QWidget* parent) : footage::SurfaceBox(16, false, parent) {
        setObjectName(QStringLiteral("keptCopies"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        picture = new Thumbnail(64, 36, thumbnails, this);
        line->addWidget(picture);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        name = new footage::PathLine(this);
        // PathLine's constructor sets a monospaced font and a faint ink; both are replaced here
        // because this line holds a name. Cutting in the middle and copying whole still apply.
        name->setFont(kit::font(13, QFont::Medium));
        kit::tint(name, Palette::ink);
        column->addWidget(name);
        folded = kit::plainLabel({}, kit::font(12), Palette::inkMuted, this);
        column->addWidget(folded);
        line->addLayout(column, 1);
        putBack = new kit::KitButton(QStringLiteral("Put Back"), kit::SecondaryButtonStyle{}, this);
        putBack->setToolTip(kit::tooltip(QStringLiteral("The copies become their own clips again")));
        line->addWidget(putBack, 0, Qt::AlignVCenter);
    }
    void showRow(const CopiesSectionText::KeptRow& row) {
        picture->setClip(row.clip);
        name->setPath(row.name);
        folded->setText(row.folded);
        // An empty line is hidden, not left blank, so that the layout gives its space and spacing
        // back to the name.
        folded->setVisible(!row.folded.isEmpty());
    }
    Thumbnail* picture;
    footage::PathLine* name;
    QLabel* folded;
    kit::KitButton* putBack;
};

}  // namespace copies_section

CopiesSection::CopiesSection(AppModel& model, ThumbnailSource thumbnails, QWidget* parent)
    : QWidget(parent), model_(model), thumbnails_(std::move(thumbnails)) {
    setObjectName(QStringLiteral("copiesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    column->addWidget(new kit::Eyebrow(QStringLiteral("Copies"), Palette::accent, this));

    auto* review = new footage::SurfaceBox(16, false, this);
    review_ = review;
    review_->setObjectName(QStringLiteral("copiesReview"));
    auto* line = new QHBoxLayout(review_);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    auto* symbol = new QLabel(review_);
    symbol->setPixmap(kit::symbols::pixmap(QStringLiteral("square.on.square"), kit::colour(Palette::accent), 20,
                                           devicePixelRatioF()));
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    summary_ = kit::plainLabel({}, kit::font(13, QFont::DemiBold), Palette::ink, review_);
    later_ = kit::plainLabel({}, kit::font(12), Palette::inkMuted, review_);
    texts->addWidget(summary_);
    texts->addWidget(later_);
    line->addLayout(texts, 1);
    auto* open = new kit::KitButton(QStringLiteral("Review…"), kit::SecondaryButtonStyle{}, review_);
    open->setObjectName(QStringLiteral("reviewCopies"));
    line->addWidget(open);
    column->addWidget(review_);
    connect(open, &QPushButton::clicked, this, [this] { model_.copies.show(); });

    kept_ = new kit::KeyedCards(this, 10);
    column->addWidget(kept_);

    // Made after the widgets, because refresh() writes to them without testing for null.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_.copies, &CopiesState::changed,
                    {CopiesField::groups, CopiesField::kept, CopiesField::videos});
    refresh();
}

void CopiesSection::refresh() {
    text_ = CopiesSectionText::from(model_.copies);
    // text_ is assigned before this test, so text() is current even when the widgets are left
    // alone.
    if (!shown_.update(text_)) return;
    setVisible(text_.shown);
    review_->setVisible(text_.review);
    summary_->setVisible(text_.summary.has_value());
    // A missing text also clears its label, so no old words stay behind in the hidden widget.
    summary_->setText(text_.summary.value_or(QString()));
    later_->setVisible(text_.later.has_value());
    later_->setText(text_.later.value_or(QString()));
    QStringList ids;
    for (const CopiesSectionText::KeptRow& row : text_.kept) ids << row.groupID;
    kept_->setKeys(ids, [this](const QString& id) { return makeRow(id); });
    // New rows are still blank after setKeys(), so this second pass fills each of them. The
    // static_cast holds because makeRow() is what makes the cards of this list, and it returns
    // nothing but KeptRow.
    for (const CopiesSectionText::KeptRow& row : text_.kept)
        if (auto* widget = static_cast<copies_section::KeptRow*>(kept_->card(row.groupID))) widget->showRow(row);
}

QWidget* CopiesSection::makeRow(const QString& groupID) {
    auto* row = new copies_section::KeptRow(thumbnails_, kept_);
    // The lambda takes the ID by value, since the reference passed in need not live until the
    // click.
    connect(row->putBack, &QPushButton::clicked, this, [this, groupID] { putBack(groupID); });
    return row;
}

// Finds the group by ID at the time of the click. If it has left the kept list by then, the loop
// ends and nothing happens.
void CopiesSection::putBack(const QString& groupID) {
    for (const IndexCopies::CopyGroup& group : model_.copies.kept()) {
        if (group.id != groupID) continue;
        // The group is copied into the lambda because the task can outlast this loop and the list
        // it walks.
        spawnMain(this, [model = QPointer<AppModel>(&model_), group](TaskGuard guard) {
            return CopiesSectionSteps::putBack(std::move(guard), model, group);
        });
        return;
    }
}

}  // namespace sonark
