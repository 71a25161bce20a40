// The left-out sheet over a tracks folder's list: its texts, Add Anyway and
// the counts that drop with it, the marks that go when the runner stops.
#include "screens/commands/LeftOutSheet.h"

#include "model/FieldWrites.h"
#include "ui/ScreenKit.h"

#include <QListView>
#include <QTest>

namespace sonark {
namespace left_out_sheet_test {

using CatalogImporter::LeftOut;
using CatalogImporter::Why;

// Builds a list entry by hand, so no audio file has to exist on disk. `path` is relative to the
// tracks folder.
LeftOut sheetFile(const char* path, Why why, qint64 size = 0) {
    LeftOut file;
    file.relPath = QString::fromUtf8(path);
    file.why = why;
    file.size = size;
    return file;
}

// Sets up one tracks folder, "s1", by writing the model's fields directly. The same id ties
// together the folder, its left-out files and the sheet, so it has to stay equal in all three
// places.
class LeftOutSheetTest : public test::ScreenTest {
protected:
    void SetUp() override {
        SourceRow folder;
        folder.id = "s1";
        folder.kind = SourceRow::Kind::trackFolder;
        folder.name = "Masters";
        folder.path = "/music/Masters";
        writeField(model->sources).set({folder});
    }
    void listFiles(const QList<LeftOut>& files) { writeField(model->leftOutTracks).set({{QStringLiteral("s1"), files}}); }
    // Replaces `parent` on each call, which deletes the old one and whatever it still owns. A
    // sheet from an earlier call must therefore be gone first; the tests see to that by keeping it
    // local to one round of the loop.
    std::unique_ptr<LeftOutSheet> open() {
        parent = std::make_unique<QWidget>();
        parent->resize(1000, 760);
        parent->show();
        auto sheet = std::make_unique<LeftOutSheet>(*model, "s1", parent.get());
        sheet->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the sheet.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        settle();
        return sheet;
    }
    std::unique_ptr<QWidget> parent;
};

TEST_F(LeftOutSheetTest, OneFileSpeaksOfIt) {
    listFiles({sheetFile("Album/Stems/Harbour Song (bass stem).wav", Why::stem, 48'200'000)});
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto sheet = open();
        EXPECT_EQ(sheet->size(), LeftOutSheet::sheetSize);
        expectTexts(*sheet, {"1 file not in the catalog", "Done", "Show Folder in the File Manager"});
        // The words are part of a longer sentence, so they are searched for in the joined texts;
        // expectTexts would want the whole sentence.
        EXPECT_TRUE(visibleTexts(*sheet).join('\n').contains("leaves this one out")) << "this one, it is a track, it";
        EXPECT_FALSE(sheet->findChild<QWidget*>("addAll")->isVisible());
        // Two other rows come before the file in the flat list, so the first file is row 2.
        const QModelIndex row = sheet->list()->model()->index(2, 0);
        // The path is split at its last slash into name and folder, and the size counts in decimal
        // megabytes: 48,200,000 bytes read as 48.2 MB.
        EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(),
                  "Harbour Song (bass stem).wav, Album/Stems, 48.2 MB, Add Harbour Song (bass stem).wav anyway");
        checkPlainText(*sheet);
        shot(*sheet, "commands", "left-out", "one");
    }
}

TEST_F(LeftOutSheetTest, AddAnywayMarksTheFileUntilTheRunnerStops) {
    listFiles({sheetFile("Mix_stem_drums.wav", Why::stem, 2'100'000), sheetFile("Mix_stem_keys.wav", Why::stem, 1'900'000),
               sheetFile("Sting.wav", Why::short_, 300'000)});
    // A handle with an empty state is enough to pass for a running job. The mark on an added file
    // holds only while there is a runner.
    writeField(model->runner).set(TaskHandle(std::make_shared<TaskHandle::State>()));
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto sheet = open();
        expectTexts(*sheet, {"3 files not in the catalog", "Add All 3"});
        // The first number is the section, the second the row in it. One of the three files is now
        // marked, so the button drops to "Add All 2". The list in the model stays as it was, and
        // the sheet opened for the next look starts from 3 again.
        sheet->addFile(0, 0);
        settle();
        EXPECT_EQ(sheet->view().sections[0].rows[0].button, "Adding…");
        EXPECT_EQ(sheet->view().addAll, "Add All 2");
        expectTexts(*sheet, {"Add All 2"});
        shot(*sheet, "commands", "left-out", "three-one-added");
        // Done in the last round only, because the runner is set once before the loop and the
        // light round still needs it.
        if (look == Look::dark) {
            writeField(model->runner).set(std::nullopt);
            settle();
            EXPECT_EQ(sheet->view().sections[0].rows[0].button, "Add Anyway") << "the job ended: nothing is being added";
            EXPECT_EQ(sheet->view().addAll, "Add All 3");
        }
    }
}

TEST_F(LeftOutSheetTest, NothingLeftOut) {
    // The folder has an entry with no files in it, which is not the same as having no entry.
    listFiles({});
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto sheet = open();
        expectTexts(*sheet, {"Nothing left out", "Everything here is in the catalog",
                             "From Masters. Sonark took every audio file it found here."});
        EXPECT_FALSE(sheet->findChild<QWidget*>("addAll")->isVisible());
        shot(*sheet, "commands", "left-out", "none");
    }
}

}  // namespace left_out_sheet_test
}  // namespace sonark
