/*
 * Tests logging in and changing passwords against a database seeded with four accounts: a hashed
 * password, a plain one, a NULL one and a view-only one. Each test function starts a fresh
 * DataContext on its own folder. On success CLoginDlg fills m_data->login; it counts failures in
 * m_data->loginThrottle, whose wait grows with each failure in a row. A TestClock handed to the
 * dialog lets those waits be stepped exactly. Message boxes are answered ahead of time with
 * CMsgDlg::setNextAnswer.
 */
#include "DataContext.h"
#include "LoginDlg.h"
#include "ModiPassDlg.h"
#include "MsgDlg.h"
#include "PasswordHash.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QtTest>

namespace {

// An installation with accounts whose stored passwords take every form.
void makeInstallation(const QString& folder)
{
    auto db = createTestDatabase(folder, QStringLiteral("80264708826"));
    Statement insert =
        db->prepare(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES (?1, ?2, ?3)"));
    // Binds NULL for a null QVariant, so the NULL-password account stores SQL NULL rather than an
    // empty string.
    auto add = [&insert](const char* name, const QVariant& pass, int type) {
        insert.reset();
        insert.bind(1, name);
        if (pass.isNull())
            insert.bindNull(2);
        else
            insert.bind(2, pass.toString());
        insert.bind(3, type).run();
    };
    // Only this account stores a hash; the others keep their password text as given.
    add("admin", PasswordHash::hash(QStringLiteral("870870")), 0);
    add("Mara", QStringLiteral("Plain-Old"), 1);
    add("nopass", QVariant(), 1);
    // Type 2 is view-only and is refused at login.
    add("viewer", QStringLiteral("secret"), 2);
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void login_data();
    void login();
    void loginDatabaseError();
    void wrongPasswordsInARowSlowTheNextAttempt();
    void changePassword_data();
    void changePassword();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
};

void TestLogin::init()
{
    // A fresh folder for each test function, so password changes never leak between rows.
    m_dir = std::make_unique<QTemporaryDir>();
    makeInstallation(m_dir->path());
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
}

void TestLogin::cleanup()
{
    m_data.reset();
    m_dir.reset();
}

void TestLogin::login_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: logged in
    QTest::addColumn<int>("accessType");

    const QString invalid = QStringLiteral("Invalid user name or password!");
    QTest::newRow("an admin with the hashed default password") << "admin"
                                                               << "870870"
                                                               << "" << 0;
    QTest::newRow("an old plain password still works") << "Mara"
                                                       << "Plain-Old"
                                                       << "" << 1;
    // The password is compared case-sensitively, while the name is not (next row).
    QTest::newRow("a plain password compares letter case") << "Mara"
                                                           << "plain-old" << invalid << -1;
    QTest::newRow("a name in other letter case finds the account") << "MARA"
                                                                   << "Plain-Old"
                                                                   << "" << 1;
    // A NULL password matches only an empty entry.
    QTest::newRow("a NULL password takes only an empty entry") << "nopass"
                                                               << ""
                                                               << "" << 1;
    QTest::newRow("a NULL password refuses any other entry") << "nopass"
                                                             << "x" << invalid << -1;
    QTest::newRow("view-only accounts cannot log in") << "viewer"
                                                      << "secret" << invalid << -1;
    QTest::newRow("a wrong password") << "admin"
                                      << "870871" << invalid << -1;
    QTest::newRow("an unknown name") << "nobody"
                                     << "" << invalid << -1;
    QTest::newRow("an empty name") << ""
                                   << "870870"
                                   << "User name can't empty!" << -1;
    // Quotes in the name are matched as plain text and find no account.
    QTest::newRow("a name full of SQL") << "x' OR '1'='1"
                                        << "" << invalid << -1;
}

void TestLogin::login()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(int, accessType);

    CLoginDlg dialog(*m_data);
    // Shown so isVisible can tell a refused dialog, which stays open, from an accepted one.
    dialog.show();
    dialog.userNameEdit()->setText(name);
    dialog.passwordEdit()->setText(password);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog.accept();

    QCOMPARE(dialog.result() == QDialog::Accepted, message.isEmpty());
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(CMsgDlg::lastText(), message);
        QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Error"));
    }
    // -1 when no login took place.
    QCOMPARE(m_data->login.accessType, accessType);
    // userName keeps the name as typed, so the upper-case row stores it in upper case.
    QCOMPARE(m_data->login.userName, message.isEmpty() ? name : QString());
    // The name field holds at most 32 characters.
    QCOMPARE(dialog.userNameEdit()->maxLength(), 32);
}

void TestLogin::wrongPasswordsInARowSlowTheNextAttempt()
{
    const QString invalid = QStringLiteral("Invalid user name or password!");
    // One attempt as the plain-password account; returns whether the dialog accepted it.
    const auto attempt = [](CLoginDlg& dialog, const char* password) {
        dialog.userNameEdit()->setText(QStringLiteral("Mara"));
        dialog.passwordEdit()->setText(QString::fromLatin1(password));
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    {
        // Thirty guesses as fast as they can be typed, then the right
        // password: not even checked yet.
        CLoginDlg dialog(*m_data);
        for (int i = 0; i < 30; ++i)
            QVERIFY(!attempt(dialog, "guess"));
        QVERIFY(!attempt(dialog, "Plain-Old"));
        QVERIFY(!m_data->login.loggedIn());
        QVERIFY2(CMsgDlg::lastText().startsWith(QStringLiteral("Too many failed logins: wait ")),
                 qPrintable(CMsgDlg::lastText()));
    }

    // Each failure doubles the wait, up to 30 seconds.
    QList<quint64> delays;
    // delayAfter(n) is 1000 * 2^(n-1) ms, capped at 30000: n = 6 would give 32000, so it is 30000
    // from there on.
    for (int failures = 1; failures <= 8; ++failures)
        delays << LoginThrottle::delayAfter(failures);
    QCOMPARE(delays, (QList<quint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));

    // A fresh throttle, so the failures above do not count.
    m_data->loginThrottle = LoginThrottle();
    TestClock clock;
    CLoginDlg dialog(*m_data, clock);
    QSignalSpy status(&dialog, &CLoginDlg::statusChanged);
    for (int i = 0; i < 7; ++i) {
        // Steps the clock by exactly the remaining wait so each attempt is checked.
        clock.advance(m_data->loginThrottle.waitMs(clock.elapsedMs()));
        QVERIFY(!attempt(dialog, "guess"));
        QCOMPARE(CMsgDlg::lastText(), invalid); // checked, as the wait was over
    }
    // One status change for each checked failure.
    QCOMPARE(status.size(), 7);
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Failed logins in a row: 7; the next attempt is checked after 30 s"));

    // After 7 failures the wait is 30 s; 29 s in, 1 s remains.
    clock.advance(29'000);
    QVERIFY(!attempt(dialog, "Plain-Old"));
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Too many failed logins: wait 1 s before the next attempt"));
    QCOMPARE(status.size(), 7); // an attempt not checked is no failure
    clock.advance(1000);
    // With the full 30 s passed, the right password is checked and accepted.
    QVERIFY(attempt(dialog, "Plain-Old"));
    QCOMPARE(m_data->login.userName, QStringLiteral("Mara"));
    // Success resets the failure count.
    QCOMPARE(m_data->loginThrottle.failures(), 0);
    QCOMPARE(status.last().at(0).toString(), QString()); // the status line forgets the failures
}

void TestLogin::loginDatabaseError()
{
    // Without TB_Users the account lookup fails with a database error.
    m_data->db->exec(QStringLiteral("DROP TABLE TB_Users"));
    CLoginDlg dialog(*m_data);
    dialog.userNameEdit()->setText(QStringLiteral("admin"));
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog.accept();
    QVERIFY(CMsgDlg::lastText().contains(QLatin1String("TB_Users")));
    // The dialog ends accepted, yet nobody is logged in.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!m_data->login.loggedIn());
}

void TestLogin::changePassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: changed

    QTest::newRow("a plain password becomes a hash") << "Mara"
                                                     << "Plain-Old"
                                                     << "n3w"
                                                     << "n3w"
                                                     << "";
    QTest::newRow("a NULL password is changed from an empty entry") << "nopass"
                                                                    << ""
                                                                    << "first"
                                                                    << "first"
                                                                    << "";
    QTest::newRow("a hashed password changes again") << "admin"
                                                     << "870870"
                                                     << "other"
                                                     << "other"
                                                     << "";
    // An empty new password is still stored as a hash, since the success path checks the hash
    // form.
    QTest::newRow("an empty new password is accepted") << "admin"
                                                       << "870870"
                                                       << ""
                                                       << ""
                                                       << "";
    QTest::newRow("a confirmation that differs") << "Mara"
                                                 << "Plain-Old"
                                                 << "a"
                                                 << "b"
                                                 << "Confirm password error";
    QTest::newRow("a wrong old password") << "Mara"
                                          << "wrong"
                                          << "a"
                                          << "a"
                                          << "Old password error";
    // An unknown user is reported the same way as a wrong old password.
    QTest::newRow("an account removed meanwhile") << "ghost"
                                                  << ""
                                                  << "a"
                                                  << "a"
                                                  << "Old password error";
}

void TestLogin::changePassword()
{
    QFETCH(QString, user);
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);

    // The dialog acts on m_data->login, which is set here directly rather than through CLoginDlg.
    m_data->login.userName = user;
    m_data->login.accessType = 0;
    CModiPassDlg dialog(*m_data);
    dialog.oldPasswordEdit()->setText(oldPassword);
    dialog.newPasswordEdit()->setText(newPassword);
    dialog.confirmPasswordEdit()->setText(confirmation);
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog.accept();

    // Reads the stored password afterwards, straight from the table.
    Statement query = m_data->db->prepare(QStringLiteral("SELECT UPass FROM TB_Users WHERE UName=?1"));
    query.bind(1, user);
    const bool exists = query.next();
    if (!message.isEmpty()) {
        QCOMPARE(CMsgDlg::lastText(), message);
        QVERIFY(dialog.result() != QDialog::Accepted);
        // A refused change leaves the plain password as it was.
        if (exists && user == QLatin1String("Mara"))
            QCOMPARE(query.text(0), QStringLiteral("Plain-Old"));
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(exists);
    // Every successful change stores a hash, whatever form the old password had.
    QVERIFY(PasswordHash::isHashForm(query.text(0)));
    QVERIFY(PasswordHash::check(query.text(0), newPassword));
    // The hash rejects a near miss of the old password.
    QVERIFY(!PasswordHash::check(query.text(0), oldPassword + QLatin1Char('x')));
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
