/*
 * Checks UserStore against a temporary database. Texts with quotes, format directives, SQL and ten
 * thousand characters come back cut to each field's limit, and rows load in name order with NULL
 * columns empty. replaceAll either changes all accounts or none, and it turns away any list
 * without an admin, leaving the table as it was. A FaultyDatabase wrapped around the temporary
 * database refuses one insert to show the rollback, and Accounts::login on the unwrapped
 * connection confirms which password hashes are stored.
 */
#include "Accounts.h"
#include "DataContext.h"
#include "FaultyDatabase.h"
#include "PasswordHash.h"
#include "TestSupport.h"
#include "UserStore.h"

#include <QtTest>

namespace {

// Stores only the hash of the password, so tests compare UPass with the hash and log in with the
// plain text.
USER_ITEM account(const QString& name, int type, const QString& password)
{
    USER_ITEM user;
    user.UName = name;
    user.Type = type;
    user.UPass = PasswordHash::hash(password);
    return user;
}

} // namespace

class TestUserStore : public QObject
{
    Q_OBJECT

private slots:
    void storesAwkwardTextsBoundAndCut_data();
    void storesAwkwardTextsBoundAndCut();
    void loadsInNameOrderWithNullsEmpty();
    void refusedInsertLeavesEveryAccountAsItWas();
    void refusesToLeaveNoAdmin();
};

void TestUserStore::storesAwkwardTextsBoundAndCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("remark");

    // Each row's name also goes to JobNO and its remark to Phone, so four columns see every text.
    QTest::newRow("quotes in name and remark") << "O'Brien \"Bo\""
                                               << "it's \"fine\"";
    QTest::newRow("printf directives are plain text") << "%s%n%d"
                                                      << "%s %1";
    QTest::newRow("SQL in a name is only a name") << "x'); DROP TABLE TB_Users; --"
                                                  << "'; DELETE FROM TB_Users; --";
    // Ten thousand characters exceed every limit, so each field's own cut is checked separately.
    QTest::newRow("ten thousand characters are cut at the limits")
        << QString(10000, QLatin1Char('n')) << QString(10000, QLatin1Char('r'));
}

void TestUserStore::storesAwkwardTextsBoundAndCut()
{
    QFETCH(QString, name);
    QFETCH(QString, remark);
    TempDatabase temp;
    UserStore store(temp.db());

    USER_ITEM user = account(name, USER_ITEM::Admin, QStringLiteral("pw"));
    user.Remark = remark;
    user.JobNO = name;
    user.Phone = remark;
    QString error;
    // replaceAll sets the whole table to this one account; it is an admin, so the NoAdmin rule
    // does not stop it.
    QCOMPARE(store.replaceAll({user}, &error), UserStore::SaveOutcome::Saved);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const std::vector<USER_ITEM> loaded = store.load(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(loaded.size(), std::size_t(1));
    // For a short text, left() at the limit returns the whole text, so this one comparison serves
    // every row.
    QCOMPARE(loaded[0].UName, name.left(USER_ITEM::NameLimit));
    QCOMPARE(loaded[0].JobNO, name.left(USER_ITEM::JobNoLimit));
    QCOMPARE(loaded[0].Phone, remark.left(USER_ITEM::PhoneLimit));
    QCOMPARE(loaded[0].Remark, remark.left(USER_ITEM::RemarkLimit));
    // The stored hash comes back as it was saved, not hashed again.
    QCOMPARE(loaded[0].UPass, user.UPass);
}

void TestUserStore::loadsInNameOrderWithNullsEmpty()
{
    TempDatabase temp;
    // A raw insert bypasses UserStore, so out-of-range values and a NULL password and job number
    // reach the table. The insertion order also differs from the expected load order.
    execSql(temp.db(), QStringLiteral("INSERT INTO TB_Users (UName, Type, Gender, CancelAddr) VALUES"
                                      " ('zed', 7, 9, 31), ('Amy', 0, 1, 0), ('bob', 1, 0, 5)"));
    UserStore store(temp.db());
    const std::vector<USER_ITEM> users = store.load();
    QCOMPARE(users.size(), std::size_t(3));
    QCOMPARE(users[0].UName, QStringLiteral("Amy"));
    QCOMPARE(users[1].UName, QStringLiteral("bob"));
    QCOMPARE(users[2].UName, QStringLiteral("zed"));
    // A NULL password loads as an empty optional, not as an empty string.
    QVERIFY(!users[2].UPass.has_value());
    QVERIFY(users[2].JobNO.isEmpty());
    // Values out of any list's range are carried as they are.
    QCOMPARE(users[2].Type, 7);
    QCOMPARE(users[2].Gender, 9);
    QCOMPARE(users[2].CancelAddr, quint16(31));
}

void TestUserStore::refusedInsertLeavesEveryAccountAsItWas()
{
    TempDatabase temp;
    // Every statement of the store goes through faulty, while the logins below use temp.db()
    // directly.
    FaultyDatabase faulty(temp.db());
    UserStore store(faulty);
    const std::vector<USER_ITEM> before = {
        account(QStringLiteral("admin"), USER_ITEM::Admin, QStringLiteral("a1")),
        account(QStringLiteral("mara"), USER_ITEM::Edit, QStringLiteral("m1"))};
    QCOMPARE(store.replaceAll(before), UserStore::SaveOutcome::Saved);
    // Refuses only the insert run that has "bad" bound, with the message "no", so of the list
    // below only the second account is refused.
    faulty.fail(QStringLiteral("INSERT INTO TB_Users"))
        .withMessage(QStringLiteral("no"))
        .whenBound(QStringLiteral("bad"));

    std::vector<USER_ITEM> after = {account(QStringLiteral("admin"), USER_ITEM::Admin, QStringLiteral("a2")),
                                    account(QStringLiteral("bad"), USER_ITEM::Edit, QStringLiteral("b2")),
                                    account(QStringLiteral("new"), USER_ITEM::Edit, QStringLiteral("n2"))};
    QString error;
    QCOMPARE(store.replaceAll(after, &error), UserStore::SaveOutcome::DatabaseFailure);
    QVERIFY(error.contains(QStringLiteral("no")));

    // The whole replace was undone: the list and the old passwords a1 and m1 are as before, and
    // "new" never became an account.
    QCOMPARE(store.load(), before);
    LoginState state;
    QCOMPARE(Accounts::login(temp.db(), QStringLiteral("admin"), QStringLiteral("a1"), state),
             Accounts::LoginOutcome::LoggedIn);
    QCOMPARE(Accounts::login(temp.db(), QStringLiteral("mara"), QStringLiteral("m1"), state),
             Accounts::LoginOutcome::LoggedIn);
    QCOMPARE(Accounts::login(temp.db(), QStringLiteral("new"), QStringLiteral("n2"), state),
             Accounts::LoginOutcome::Invalid);
    // Exactly one refusal was raised, because the fault matched only the run that bound "bad".
    QCOMPARE(faulty.raised(), 1);
    // The connection is usable again: a save without the refused row goes through.
    after.erase(after.begin() + 1);
    QCOMPARE(store.replaceAll(after, &error), UserStore::SaveOutcome::Saved);
    QCOMPARE(store.load(), after);
}

void TestUserStore::refusesToLeaveNoAdmin()
{
    TempDatabase temp;
    UserStore store(temp.db());
    const std::vector<USER_ITEM> before = {
        account(QStringLiteral("admin"), USER_ITEM::Admin, QStringLiteral("a1"))};
    QCOMPARE(store.replaceAll(before), UserStore::SaveOutcome::Saved);

    // Demoting the only admin to Edit is refused with NoAdmin.
    QCOMPARE(store.replaceAll({account(QStringLiteral("admin"), USER_ITEM::Edit, QStringLiteral("a1"))}),
             UserStore::SaveOutcome::NoAdmin);
    // An empty list has no admin either.
    QCOMPARE(store.replaceAll({}), UserStore::SaveOutcome::NoAdmin);
    QCOMPARE(store.load(), before);
}

QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_userstore.moc"
