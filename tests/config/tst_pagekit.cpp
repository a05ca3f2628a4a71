/*
 * Checks the shared pieces the settings pages are built from: CMyListRows keeping one record per
 * list row and freeing it whichever side goes first, CMySetPage's modified flag and its key
 * handling, the Choosers hooks that answer file, folder and colour choosers without showing them,
 * language packs relabelling dialogs, and the digit-only number fields of the form dialogs.
 * Counted lets the list tests count live records through one static counter, and TestPage gives
 * CMySetPage a save that fails on demand. Tests that end in a message box queue its answer with
 * CMsgDlg::setNextAnswer first, so accept() returns instead of waiting for a click.
 */
#include "CallerEditDlg.h"
#include "Choosers.h"
#include "CodePage.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "LedMessageEditDlg.h"
#include "LoginDlg.h"
#include "MsgDlg.h"
#include "MyListRows.h"
#include "MySetPage.h"
#include "ResourceEdtDlg.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A record that counts how many of its kind are alive.
struct Counted
{
    // Shared by every instance and reset at the start of the test that reads it, so records left
    // by another test cannot skew the counts.
    static inline int alive = 0;
    explicit Counted(QString n) : name(std::move(n)) { ++alive; }
    // The copy constructor counts too. Counted declares a copy constructor and a destructor, so it
    // has no implicit move constructor, and any move falls back to this one and is counted as
    // well.
    Counted(const Counted& other) : name(other.name) { ++alive; }
    ~Counted() { --alive; }
    QString name;
};

// A set page whose save can be made to fail: with failNext set it reports an error and leaves the
// modified flag alone; otherwise it clears the flag, which emits modifiedChanged(false).
class TestPage : public CMySetPage
{
public:
    TestPage() : CMySetPage(501, 110) {}
    bool save(QString* error) override
    {
        if (failNext) {
            *error = QStringLiteral("disk full");
            return false;
        }
        setModified(false);
        return true;
    }
    bool failNext = false;
};

} // namespace

class TestPageKit : public QObject
{
    Q_OBJECT

private slots:
    void rowsOwnAndFreeTheirRecords();
    void rowsDrawTheirCellTexts();
    void pageModifiedFlag();
    void pageKeepsEnterAndEscape();
    void choosersAnswerFromTheHooks();
    void dialogLabelsComeFromTheLanguage();
    void numberFieldsTakeDigitsAndNameTheField_data();
    void numberFieldsTakeDigitsAndNameTheField();
};

void TestPageKit::rowsOwnAndFreeTheirRecords()
{
    // Reset because the counter is static and would keep whatever an earlier run left in it.
    Counted::alive = 0;
    {
        CMyListCtrl list;
        list.insertColumn(0, QStringLiteral("Name"), 100);
        {
            CMyListRows<Counted> rows(&list);
            rows.append(std::make_unique<Counted>(QStringLiteral("a")));
            // The by-value overload still leaves one live record per row: the temporary is gone by
            // the check below, and alive reads 3 for the three rows.
            rows.append(Counted(QStringLiteral("b")));
            rows.insert(0, std::make_unique<Counted>(QStringLiteral("c")));
            QCOMPARE(Counted::alive, 3);
            QCOMPARE(rows.count(), 3);
            QCOMPARE(rows.at(0)->name, QStringLiteral("c"));
            QCOMPARE(rows.at(2)->name, QStringLiteral("b"));
            // An index past the end gives a null pointer rather than failing.
            QCOMPARE(rows.at(7), nullptr);
            QCOMPARE(rows.indexOf(rows.at(1)), 1);

            QVERIFY(rows.remove(0));
            QCOMPARE(Counted::alive, 2);
            // Replacing frees the old record: the new one raises alive to 3 and freeing "b" brings
            // it back to 2.
            rows.replace(1, std::make_unique<Counted>(QStringLiteral("d")));
            QCOMPARE(Counted::alive, 2);
            QCOMPARE(rows.at(1)->name, QStringLiteral("d"));

            // selectedRecords follows the list's own selection; row 1 now holds "d".
            list.setRowSelected(1, true);
            QCOMPARE(rows.selectedRecords().size(), size_t(1));
            QCOMPARE(rows.selectedRecords().front()->name, QStringLiteral("d"));
            QCOMPARE(rows.records().front()->name, QStringLiteral("a"));

            // Rows the list deletes by itself free their records too.
            list.deleteRow(0);
            // Only "d" is left after the list dropped "a" on its own.
            QCOMPARE(Counted::alive, 1);
            rows.append(Counted(QStringLiteral("e")));
        }
        // The wrapper goes before the list: the records go with it, and the
        // list is left without rows that point at them.
        QCOMPARE(Counted::alive, 0);
        // Destroying the wrapper also empties the list, so no row is left pointing at a freed
        // record.
        QCOMPARE(list.rowCount(), 0);
    }
    {
        // A list that goes first leaves the wrapper to free the records.
        auto* list = new CMyListCtrl();
        CMyListRows<Counted> rows(list);
        rows.append(Counted(QStringLiteral("f")));
        // The list dies while the wrapper is still in scope; the wrapper must not touch it
        // afterwards and still frees "f" when it goes.
        delete list;
    }
    QCOMPARE(Counted::alive, 0);
}

void TestPageKit::rowsDrawTheirCellTexts()
{
    CMyListCtrl list;
    list.insertColumn(0, QStringLiteral("Name"), 120);
    list.insertColumn(1, QStringLiteral("Length"), 80);
    list.resize(300, 200);
    CMyListRows<Counted> rows(&list);
    QList<QPair<int, QString>> asked;
    // Records each (column, name) pair asked for, so the test sees that the callback supplies the
    // text for every column of a painted row.
    rows.setCellText([&asked](const Counted& record, int column) {
        asked.append({column, record.name});
        return column == 0 ? record.name : QString::number(record.name.size());
    });
    rows.append(Counted(QStringLiteral("Terrace")));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Grabbing forces a paint, which is when the list asks for cell texts.
    list.grab();
    QVERIFY(asked.contains(qMakePair(0, QStringLiteral("Terrace"))));
    QVERIFY(asked.contains(qMakePair(1, QStringLiteral("Terrace"))));
}

void TestPageKit::pageModifiedFlag()
{
    TestPage page;
    // The spy counts emissions; a repeated setModified with an unchanged value must not add one.
    QSignalSpy changed(&page, &CMySetPage::modifiedChanged);
    QVERIFY(!page.isModified());
    page.setModified(true);
    page.setModified(true);
    // Two calls with true give one signal, because the second changes nothing.
    QCOMPARE(changed.count(), 1);
    QVERIFY(page.isModified());

    QString error;
    page.failNext = true;
    // A failed save reports its text and keeps the page modified, so the changes are not taken as
    // stored.
    QVERIFY(!page.save(&error));
    QCOMPARE(error, QStringLiteral("disk full"));
    QVERIFY(page.isModified());
    page.failNext = false;
    QVERIFY(page.save(&error));
    QVERIFY(!page.isModified());
    // The second signal comes from setModified(false) inside the successful save, and it carries
    // false.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toBool(), false);
}

// QDialog closes on Return, Enter and Escape that reach it unhandled; the page must take these
// keys so a dialog holding it stays open.
void TestPageKit::pageKeepsEnterAndEscape()
{
    QDialog window;
    auto* page = new TestPage();
    page->setParent(&window);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The page is expected to give combo popups 25-pixel rows once shown.
    QCOMPARE(combo->view()->sizeHintForRow(0), 25);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(page, key);
    QVERIFY(window.isVisible());
    // The page paints its window background white.
    QCOMPARE(page->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestPageKit::choosersAnswerFromTheHooks()
{
    // Each setNext call queues one answer for the next chooser of that kind, which then returns it
    // without showing anything.
    Choosers::setNextFileName(QStringLiteral("/tmp/a.vnk"));
    QCOMPARE(Choosers::openFileName(nullptr, QString(), QString(), QString()), QStringLiteral("/tmp/a.vnk"));
    // An empty name stands for the operator cancelling, so the chooser returns an empty string.
    Choosers::setNextFileName(QString()); // the operator cancels
    QCOMPARE(Choosers::saveFileName(nullptr, QString(), QString(), QString()), QString());
    Choosers::setNextFolder(QStringLiteral("/tmp/export"));
    QCOMPARE(Choosers::folder(nullptr, QString(), QString()), QStringLiteral("/tmp/export"));
    Choosers::setNextColour(QColor(10, 20, 30));
    QCOMPARE(Choosers::colour(nullptr, Qt::white), std::optional<QColor>(QColor(10, 20, 30)));
    // A queued nullopt is a cancelled colour chooser.
    Choosers::setNextColour(std::nullopt);
    QCOMPARE(Choosers::colour(nullptr, Qt::white), std::nullopt);

    // An answer is used once: the next chooser is a real one again. Close it
    // as soon as it shows.
    Choosers::setNextFileName(QStringLiteral("/tmp/once"));
    QCOMPARE(Choosers::openFileName(nullptr, QString(), QString(), QString()), QStringLiteral("/tmp/once"));
    // A zero-delay timer runs inside the real chooser's event loop and closes it, so the test does
    // not hang; closing counts as cancelling and gives an empty name.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    QCOMPARE(Choosers::openFileName(nullptr, QString(), QString(), QString()), QString());
}

void TestPageKit::dialogLabelsComeFromTheLanguage()
{
    QTemporaryDir dir;
    {
        // The database handle lives only in this scope, so it is released before data.start opens
        // the same folder.
        auto db = createTestDatabase(dir.path(), QStringLiteral("80264708826"));
    }
    DataContext data;
    QVERIFY(data.start(dir.path()));
    QFile pack(dir.filePath(QStringLiteral("Language/LangDE.dll")));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Language"))));
    QVERIFY(pack.open(QIODevice::WriteOnly));
    // One pack with a [strings] and a [dialogs] section. The checks below expect the login dialog
    // to take its title from dialog entry 106, its user name label from 106.1000 and its OK button
    // text from string 106.
    pack.write("[strings]\n102=Deutsch\n106=Gut\n[dialogs]\n106=Anmeldung\n106.1000=Benutzername\n");
    pack.close();
    LanguageManager language(dir.filePath(QStringLiteral("Language")));

    // Collects the text of every QLabel under the dialog, however deeply nested.
    const auto labels = [](const QDialog& dialog) {
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    };
    {
        // Built before any language is selected, so the English texts are expected.
        CLoginDlg login(data);
        QCOMPARE(login.windowTitle(), QStringLiteral("Login"));
        QVERIFY(labels(login).contains(QStringLiteral("User Name")));
        QVERIFY(labels(login).contains(QStringLiteral("Password")));
    }
    // Selecting language 1 switches to the pack written above, as the checks that follow show; a
    // new dialog is built after the switch.
    QVERIFY(language.SelectLanguage(1));
    CLoginDlg login(data);
    QCOMPARE(login.windowTitle(), QStringLiteral("Anmeldung"));
    QVERIFY(labels(login).contains(QStringLiteral("Benutzername")));
    // What the pack leaves out stays English.
    QVERIFY(labels(login).contains(QStringLiteral("Password")));
    QCOMPARE(login.findChild<QPushButton*>(QStringLiteral("okButton"))->text(), QStringLiteral("Gut"));
}

using FormMaker = std::function<std::unique_ptr<CFormDialog>()>;
// Needed so QTest data columns can carry the dialog factories.
Q_DECLARE_METATYPE(FormMaker)

void TestPageKit::numberFieldsTakeDigitsAndNameTheField_data()
{
    // Each row names a form factory, the line edit to type into, the keys typed, the text expected
    // to stay, and the message expected on accept.
    QTest::addColumn<FormMaker>("make");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("message"); // empty: the typing alone is checked

    // Static so the capture-less factories can reach it and so it outlives every dialog made from
    // it.
    static CodePage codePage(QStringLiteral("CP1252"));
    const FormMaker caller = [] {
        auto form = std::make_unique<CCallerEditDlg>(
            nullptr, [](quint16) { return false; }, codePage);
        // A valid address is preset so that rows about another field fail only on that field; the
        // address rows clear it before typing.
        form->findChild<QLineEdit*>(QStringLiteral("addressEdit"))->setText(QStringLiteral("5"));
        return form;
    };
    const FormMaker icon = [] { return std::make_unique<CResourceEdtDlg>(nullptr); };
    const FormMaker banner = [] {
        auto form = std::make_unique<CLedMessageEditDlg>(nullptr, codePage);
        // The banner gets a text for the same reason, leaving speed and stay time as the only
        // fields that can fail.
        form->textEdit()->setText(QStringLiteral("Hi"));
        return form;
    };
    // Letters are filtered while typing: "1a2b" keeps only "12".
    QTest::newRow("letters typed into the address are kept out") << caller << "addressEdit"
                                                                 << "1a2b"
                                                                 << "12"
                                                                 << "";
    QTest::newRow("an address out of range names the field")
        << caller << "addressEdit"
        << "0"
        << "0"
        << "Address: please enter a number from 1 to 65535.";
    QTest::newRow("a tone out of range names the field")
        << caller << "toneEdit"
        << "99"
        << "99"
        << "Warning Tone: please enter a number from 1 to 12.";
    QTest::newRow("a sign typed into an icon width is kept out") << icon << "defaultWidthEdit"
                                                                 << "-40"
                                                                 << "40"
                                                                 << "";
    // The field takes the digits as typed; 40 is not clamped to 32 but refused on accept.
    QTest::newRow("a banner speed above 32 is refused, not changed")
        << banner << "speedEdit"
        << "40"
        << "40"
        << "Speed: please enter a number from 1 to 32.";
    QTest::newRow("a banner speed of 0 is refused") << banner << "speedEdit"
                                                    << "0"
                                                    << "0"
                                                    << "Speed: please enter a number from 1 to 32.";
    QTest::newRow("a stay time above 250 is refused") << banner << "stayEdit"
                                                      << "251"
                                                      << "251"
                                                      << "Stay Time: please enter a number from 0 to 250.";
    // An empty field is refused even though 0 is within the stay time's range.
    QTest::newRow("an emptied stay time is refused") << banner << "stayEdit"
                                                     << ""
                                                     << ""
                                                     << "Stay Time: please enter a number from 0 to 250.";
}

void TestPageKit::numberFieldsTakeDigitsAndNameTheField()
{
    QFETCH(FormMaker, make);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, message);

    // A fresh form per row, so no row sees text typed by another.
    const std::unique_ptr<CFormDialog> form = make();
    form->show();
    auto* edit = form->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // Cleared because the caller factory presets the address to "5".
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), kept);
    if (message.isEmpty())
        return;
    // Queues the OK answer so the message box shown by accept returns at once.
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form->accept();
    // Still visible means accept refused the form and did not close it.
    QVERIFY(form->isVisible());
    QCOMPARE(CMsgDlg::lastText(), message);
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Information"));
}

QTEST_MAIN(TestPageKit)
#include "tst_pagekit.moc"
