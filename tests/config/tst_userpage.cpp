/*
 * Exercises the user-account settings page (CUserSetDlg) and its per-account form (CUserEdit)
 * against a fresh database for each test. init() seeds three accounts of types 0, 1 and 2 and
 * opens them through a DataContext. The page loads rows into memory, changes them by add, modify,
 * delete and password reset, and writes them to TB_Users only when save is called. Message boxes
 * are answered in advance with CMsgDlg::setNextAnswer and read back with CMsgDlg::lastText. A
 * password reset finishes asynchronously, so tests wait for it with QTRY_ macros or the
 * passwordsReset signal before saving.
 */
#include "Accounts.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "FaultyDatabase.h"
#include "MsgDlg.h"
#include "NoSettingsEffects.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "Screenshots.h"
#include "SettingDlg.h"
#include "TestSupport.h"
#include "UserEdit.h"
#include "UserSetDlg.h"
#include "UserStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

namespace {

// Key passed to createTestDatabase for each database made in init().
const QString Key = QStringLiteral("80264708826");

// Writes an account straight into TB_Users without going through the page. The password is stored
// through PasswordHash::hash, so Accounts::login and PasswordHash::check later accept the plain
// text. The job number comes from the name, so "mara" gets "mara-no".
void addAccount(Database& db, const QString& name, int type, const QString& password)
{
    Statement insert = db.prepare(
        QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type, JobNO) VALUES (?1, ?2, ?3, ?4)"));
    insert.bind(1, name)
        .bind(2, PasswordHash::hash(password))
        .bind(3, type)
        .bind(4, name + QStringLiteral("-no"));
    insert.run();
}

// Linear search of the page's in-memory rows by exact, case-sensitive name. It returns -1 when no
// shown row has that name.
int rowOf(const CUserSetDlg& page, const QString& name)
{
    for (int row = 0; row < page.rows().count(); ++row) {
        if (page.rows().at(row)->UName == name)
            return row;
    }
    return -1;
}

// Names in the page's current row order. Tests use them to check sorting and to check that a
// failed operation leaves the rows as they were.
QStringList rowNames(const CUserSetDlg& page)
{
    QStringList names;
    for (const USER_ITEM* user : page.rows().records())
        names.append(user->UName);
    return names;
}

// Whether the stored account of that name takes the password.
bool holdsPassword(Database& db, const QString& name, const QString& password)
{
    // Reads the rows afresh through UserStore, so the check sees only what a save has written and
    // none of the page's unsaved edits.
    const std::vector<USER_ITEM> users = UserStore(db).load();
    return std::any_of(users.begin(), users.end(), [&](const USER_ITEM& user) {
        return user.UName == name && PasswordHash::check(user.UPass, password);
    });
}

} // namespace

// Qt Test runs init before each private slot and cleanup after it, so every test gets its own
// temporary directory, database and DataContext.
class TestUserPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsSortedWithOddIndexesShownByNumber();
    void formChecks_data();
    void formChecks();
    void formKeepsStoredValuesItHasNoRoomFor();
    void formLocksOwnNameWhateverItsCase();
    void deleteKeepsOwnAccount();
    void addAndResetGiveTheDefaultPassword();
    void resetRunsOnWhileTheWindowLoopServesOthers();
    void settingsWindowWaitsForTheReset();
    void modifyKeepsThePassword();
    void refusesToSaveWithoutAnAdmin();
    void refusedInsertKeepsTableRowsAndFlag();

private:
    // Valid only between init and cleanup, while m_data exists.
    Database& db() { return *m_data->db; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
};

// The seeding happens inside its own block, so the handle returned by createTestDatabase is
// destroyed before DataContext::start opens the same directory.
void TestUserPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
        addAccount(*db, QStringLiteral("mara"), 1, QStringLiteral("m-pass"));
        addAccount(*db, QStringLiteral("admin"), 0, QStringLiteral("a-pass"));
        addAccount(*db, QStringLiteral("Bo"), 2, QStringLiteral("b-pass"));
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    // The add and reset tests log in with "870870", so they depend on this default.
    QCOMPARE(m_data->settings.defaultUserPassword, QStringLiteral("870870"));
}

void TestUserPage::cleanup()
{
    // The context is released before the temporary directory that holds its database.
    m_data.reset();
    m_dir.reset();
}

// A raw row with Type 9, Gender 4 and CancelAddr 17, values the form's combo boxes have no named
// entry for, must still load, sort, draw and come back unchanged through the form.
void TestUserPage::loadsSortedWithOddIndexesShownByNumber()
{
    // Inserted with no password or job number, so the page must also load a row with those columns
    // empty.
    execSql(db(),
            QStringLiteral("INSERT INTO TB_Users (UName, Type, Gender, CancelAddr) VALUES ('zz', 9, 4, 17)"));
    CUserSetDlg page(*m_data);
    page.load();
    // Sorted without regard to case: by plain character codes "Bo" would come before "admin",
    // because 'B' sorts before 'a'.
    QCOMPARE(rowNames(page), QStringList({"admin", "Bo", "mara", "zz"}));
    QVERIFY(!page.isModified());
    QCOMPARE(page.list()->columnCount(), 7);
    QCOMPARE(page.list()->columnWidth(6), 150);
    // Modify stays disabled until exactly one row is selected.
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("modifyButton"))->isEnabled());

    page.list()->selectOnly(3);
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("modifyButton"))->isEnabled());
    // Form opened on the stored row with no taken names and no logged-in name. The combo boxes
    // show 9 and 4 as plain numbers, and item() returns the values unchanged.
    CUserEdit form(page.rows().at(3), {}, QString());
    QCOMPARE(form.typeCombo()->currentText(), QStringLiteral("9"));
    QCOMPARE(form.genderCombo()->currentText(), QStringLiteral("4"));
    QCOMPARE(form.item().Type, 9);
    QCOMPARE(form.item().Gender, 4);
    QCOMPARE(form.item().CancelAddr, quint16(17));
    // Given a real size so that grab() paints every column.
    page.resize(760, 420);
    QVERIFY(!page.grab().isNull()); // the cells of odd indexes draw without reading past the names
}

// Cancel addresses 0 and 31 pass, while 32 and an empty field get the same range message. Names
// are trimmed before the empty and taken checks, and the taken check ignores case, so "MARA" and
// "mara " both clash with "mara".
void TestUserPage::formChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cancelAddress");
    QTest::addColumn<QString>("message"); // empty: accepted

    const QString range = QStringLiteral("Cancel Address: please enter a number from 0 to 31.");
    QTest::newRow("a new name and address 0 is accepted") << "nova"
                                                          << "0"
                                                          << "";
    QTest::newRow("address 31 is the highest accepted") << "nova"
                                                        << "31"
                                                        << "";
    QTest::newRow("address 32 is refused with the range") << "nova"
                                                          << "32" << range;
    QTest::newRow("an empty address is refused with the range") << "nova"
                                                                << "" << range;
    QTest::newRow("an empty name is refused") << ""
                                              << "5"
                                              << "User name can't empty!";
    QTest::newRow("a taken name in other letter case is refused") << "MARA"
                                                                  << "5"
                                                                  << "User name already exists!";
    // Quotes and a %s directive must be accepted as plain name text.
    QTest::newRow("quotes and directives are just a name") << "x'%s\""
                                                           << "5"
                                                           << "";
    QTest::newRow("blanks around a name are dropped") << "  nova  "
                                                      << "5"
                                                      << "";
    QTest::newRow("a name of blanks only is refused as empty") << "   "
                                                               << "5"
                                                               << "User name can't empty!";
    QTest::newRow("a taken name with a blank after it is refused") << "mara "
                                                                   << "5"
                                                                   << "User name already exists!";
}

// The form is built for a new account, with a null item and "mara" and "admin" given as taken
// names.
void TestUserPage::formChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, cancelAddress);
    QFETCH(QString, message);

    CUserEdit form(nullptr, {QStringLiteral("mara"), QStringLiteral("admin")}, QString());
    QCOMPARE(form.typeCombo()->currentText(), QStringLiteral("View only"));
    QCOMPARE(form.genderCombo()->currentText(), QStringLiteral("Male"));
    form.nameEdit()->setText(name);
    form.cancelAddressEdit()->setText(cancelAddress);
    form.show();
    // The answer is queued only when a refusal is expected, so the message box that accept() opens
    // is answered at once.
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    // On acceptance the stored name is the trimmed text, so "  nova  " becomes "nova", and the
    // address is the typed number. On refusal the form stays open and shows the expected text.
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.item().UName, name.trimmed());
        QCOMPARE(form.item().CancelAddr, quint16(cancelAddress.toUInt()));
    } else {
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
    }
}

// A 40-character name, a 300-character remark and a plain password that the form does not show
// must all come back unchanged from item() when nothing was edited. Opening the form on an
// existing item also sets the title "Modify User".
void TestUserPage::formKeepsStoredValuesItHasNoRoomFor()
{
    USER_ITEM user;
    user.UName = QString(40, QLatin1Char('n'));
    user.Remark = QString(300, QLatin1Char('r'));
    user.UPass = QStringLiteral("old-plain");
    CUserEdit form(&user, {}, QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("Modify User"));
    const USER_ITEM back = form.item();
    QCOMPARE(back.UName, user.UName);
    QCOMPARE(back.Remark, user.Remark);
    QCOMPARE(back.UPass, user.UPass);
}

// The third argument is the logged-in name. The name field is disabled only when that name equals
// the item's name ignoring case, so "ADMIN" locks "admin", while "mara" or an empty name leaves it
// editable.
void TestUserPage::formLocksOwnNameWhateverItsCase()
{
    USER_ITEM user;
    user.UName = QStringLiteral("admin");
    QVERIFY(!CUserEdit(&user, {}, QStringLiteral("ADMIN")).nameEdit()->isEnabled());
    QVERIFY(CUserEdit(&user, {}, QStringLiteral("mara")).nameEdit()->isEnabled());
    QVERIFY(CUserEdit(&user, {}, QString()).nameEdit()->isEnabled());
}

void TestUserPage::deleteKeepsOwnAccount()
{
    // Logged in with different letter case from the stored "admin", so the self check must ignore
    // case.
    m_data->login.userName = QStringLiteral("ADMIN");
    m_data->login.accessType = 0;
    CUserSetDlg page(*m_data);
    page.load();
    page.list()->setRowSelected(rowOf(page, QStringLiteral("admin")), true);
    page.list()->setRowSelected(rowOf(page, QStringLiteral("mara")), true);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    // Of the two selected rows, only mara is removed; admin is kept with a "Can't delete self!"
    // message, and the selection is cleared either way.
    page.deleteSelected();
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Can't delete self!"));
    QCOMPARE(rowNames(page), QStringList({"admin", "Bo"}));
    QCOMPARE(page.list()->selectedCount(), 0);
    QVERIFY(page.isModified());

    QString error;
    QVERIFY(page.save(&error));
    // Three seeded rows minus mara leaves 2 in the table once saved.
    QCOMPARE(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM TB_Users")), 2);
    QVERIFY(!page.isModified());
}

// Both a newly added account and a reset one end up with the default password, while admin keeps
// "a-pass". Every stored UPass must be in hash form afterwards, so neither path writes plain text.
void TestUserPage::addAndResetGiveTheDefaultPassword()
{
    CUserSetDlg page(*m_data);
    page.load();
    USER_ITEM entered;
    entered.UName = QStringLiteral("nova");
    entered.Type = USER_ITEM::Edit;
    QVERIFY(page.addAccount(entered));
    QVERIFY(page.isModified());
    page.list()->setRowSelected(rowOf(page, QStringLiteral("mara")), true);
    QVERIFY(page.resetSelectedPasswords());
    // The reset completes asynchronously; QTRY_VERIFY runs the event loop until it has finished,
    // before save is called.
    QTRY_VERIFY(!page.isResettingPasswords());

    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    for (const QString& name : {QStringLiteral("nova"), QStringLiteral("mara")}) {
        LoginState state;
        QCOMPARE(Accounts::login(db(), name, QStringLiteral("870870"), state),
                 Accounts::LoginOutcome::LoggedIn);
    }
    LoginState state;
    QCOMPARE(Accounts::login(db(), QStringLiteral("admin"), QStringLiteral("a-pass"), state),
             Accounts::LoginOutcome::LoggedIn);
    const std::vector<USER_ITEM> stored = UserStore(db()).load();
    QVERIFY(std::all_of(stored.begin(), stored.end(),
                        [](const USER_ITEM& user) { return PasswordHash::isHashForm(*user.UPass); }));
}

void TestUserPage::resetRunsOnWhileTheWindowLoopServesOthers()
{
    CUserSetDlg page(*m_data);
    page.load();
    page.list()->setRowSelected(rowOf(page, QStringLiteral("mara")), true);
    page.list()->setRowSelected(rowOf(page, QStringLiteral("Bo")), true);
    QSignalSpy ended(&page, &CUserSetDlg::passwordsReset);

    // Posted before the reset starts: it runs from the window thread's own
    // loop, never from inside the reset, and before the hashes are in.
    bool served = false;
    bool resetRunningThen = false;
    // Queued on the page, so the lambda runs only once the event loop is run.
    QMetaObject::invokeMethod(
        &page,
        [&] {
            served = true;
            resetRunningThen = page.isResettingPasswords();
        },
        Qt::QueuedConnection);
    QVERIFY(page.resetSelectedPasswords());
    // resetSelectedPasswords returned without running the event loop, so the queued call has not
    // run yet.
    QVERIFY(!served);
    QVERIFY(page.isResettingPasswords());
    // While the reset runs, the page is disabled, a cursor override is active and a second reset
    // is refused. Save also returns false but leaves the error empty, unlike the database failure
    // in refusedInsertKeepsTableRowsAndFlag, which fills it.
    QVERIFY(!page.isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QVERIFY(!page.resetSelectedPasswords());
    QString error = QStringLiteral("untouched");
    QVERIFY(!page.save(&error)); // the rows lack the new hashes yet
    QVERIFY(error.isEmpty());

    // QTRY_COMPARE runs the event loop: the queued call runs while the reset is still going, then
    // passwordsReset fires once with true and the page is enabled again.
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(served);
    QVERIFY(resetRunningThen);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(page.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(page.isModified());
    QVERIFY2(page.save(&error), qPrintable(error));
    // Only the two selected rows get the default password; admin is untouched.
    QVERIFY(holdsPassword(db(), QStringLiteral("mara"), QStringLiteral("870870")));
    QVERIFY(holdsPassword(db(), QStringLiteral("Bo"), QStringLiteral("870870")));
    QVERIFY(holdsPassword(db(), QStringLiteral("admin"), QStringLiteral("a-pass")));
}

void TestUserPage::settingsWindowWaitsForTheReset()
{
    DeviceLink link(m_data->settings, QStringLiteral("CP1252")); // never opened
    NoSettingsEffects effects;
    // Builds a new settings window, shows its users page and selects only the named row. Assigning
    // to window destroys any window it held before.
    const auto openUsersPage = [&](std::unique_ptr<CSettingDlg>& window, const QString& name) {
        window = std::make_unique<CSettingDlg>(*m_data, effects, link);
        window->show();
        window->selectPage(CSettingDlg::UsersPage);
        auto* page = qobject_cast<CUserSetDlg*>(window->currentPage());
        page->list()->selectOnly(rowOf(*page, name));
        return page;
    };

    // OK while the hashes are made: the window stays, nothing is saved
    // without them; once they are in, OK saves them.
    std::unique_ptr<CSettingDlg> window;
    CUserSetDlg* page = openUsersPage(window, QStringLiteral("mara"));
    QSignalSpy ended(page, &CUserSetDlg::passwordsReset);
    QVERIFY(page->resetSelectedPasswords());
    saveScreenshot(QStringLiteral("users-page-resetting"), window.get());
    // The window's OK, Apply and Cancel buttons are all disabled during the reset.
    for (const char* button : {"okButton", "applyButton", "cancelButton"})
        QVERIFY2(!window->findChild<QPushButton*>(QLatin1String(button))->isEnabled(), button);
    // accept() is called directly, past the disabled OK button. The window must stay open and the
    // stored password must stay "m-pass".
    window->accept();
    QVERIFY(window->isVisible());
    QVERIFY(holdsPassword(db(), QStringLiteral("mara"), QStringLiteral("m-pass")));
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("okButton"))->isEnabled());
    window->accept();
    QCOMPARE(window->result(), int(QDialog::Accepted));
    QVERIFY(holdsPassword(db(), QStringLiteral("mara"), QStringLiteral("870870")));

    // The window closed while the hashes are made: the reset is dropped,
    // and nothing of it runs after the window has gone.
    page = openUsersPage(window, QStringLiteral("Bo"));
    QVERIFY(page->resetSelectedPasswords());
    // Destroying the window mid-reset must lift the cursor override at once.
    window.reset();
    QVERIFY(!QApplication::overrideCursor());
    // Waits for the thread pool and then runs queued events, so any late result from the dropped
    // reset would have reached the database before the check.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QVERIFY(holdsPassword(db(), QStringLiteral("Bo"), QStringLiteral("b-pass")));
}

// The entered copy carries a new name and unrelated text in UPass. After save the renamed account
// still logs in with "m-pass", so modifying an account does not take UPass from the entered item.
void TestUserPage::modifyKeepsThePassword()
{
    CUserSetDlg page(*m_data);
    page.load();
    const int row = rowOf(page, QStringLiteral("mara"));
    USER_ITEM entered = *page.rows().at(row);
    entered.UName = QStringLiteral("Mara Lee");
    entered.UPass = QStringLiteral("not to be taken");
    page.modifyAccount(row, entered);
    QString error;
    QVERIFY(page.save(&error));
    LoginState state;
    QCOMPARE(Accounts::login(db(), QStringLiteral("Mara Lee"), QStringLiteral("m-pass"), state),
             Accounts::LoginOutcome::LoggedIn);
}

// Turns the only type-0 account into an Edit account. Save is then refused with a message and an
// empty error, the page stays modified, and admin still has Type 0 in the table.
void TestUserPage::refusesToSaveWithoutAnAdmin()
{
    CUserSetDlg page(*m_data);
    page.load();
    const int row = rowOf(page, QStringLiteral("admin"));
    USER_ITEM entered = *page.rows().at(row);
    entered.Type = USER_ITEM::Edit;
    page.modifyAccount(row, entered);

    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    QString error = QStringLiteral("untouched");
    QVERIFY(!page.save(&error));
    QVERIFY(error.isEmpty());
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("At least one account must be of the type Admin!"));
    QVERIFY(page.isModified());
    QCOMPARE(scalar(db(), QStringLiteral("SELECT Type FROM TB_Users WHERE UName='admin'")), 0);
}

// The new row "bad" and mara's reset are both pending when the INSERT for "bad" fails. Afterwards
// the page keeps its rows and its modified flag, and the table equals its state from before. mara
// still logs in with "m-pass", so the reset's update was not kept either.
void TestUserPage::refusedInsertKeepsTableRowsAndFlag()
{
    CUserSetDlg page(*m_data);
    page.load();
    const std::vector<USER_ITEM> before = UserStore(db()).load();
    USER_ITEM entered;
    entered.UName = QStringLiteral("bad");
    QVERIFY(page.addAccount(entered));
    page.list()->selectOnly(rowOf(page, QStringLiteral("mara")));
    QVERIFY(page.resetSelectedPasswords());
    QTRY_VERIFY(!page.isResettingPasswords());
    // Set up only after the reset has ended, so that only save meets the failing insert.
    FaultyDatabase::around(m_data->db)
        .fail(QStringLiteral("INSERT INTO TB_Users"))
        .withMessage(QStringLiteral("no"))
        .whenBound(QStringLiteral("bad"));
    const QStringList rowsBefore = rowNames(page);

    QString error;
    QVERIFY(!page.save(&error));
    QVERIFY(error.contains(QStringLiteral("no")));
    QVERIFY(page.isModified());
    QCOMPARE(rowNames(page), rowsBefore);
    QCOMPARE(UserStore(db()).load(), before);
    LoginState state;
    QCOMPARE(Accounts::login(db(), QStringLiteral("mara"), QStringLiteral("m-pass"), state),
             Accounts::LoginOutcome::LoggedIn);
}

// QTEST_MAIN builds the application object that the widgets, the cursor override and the event
// loop need.
QTEST_MAIN(TestUserPage)
#include "tst_userpage.moc"
