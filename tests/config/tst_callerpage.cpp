/*
 * Tests the call button page, its edit form and its registration dialog against a real temporary
 * database and a simulated receiver. init creates the database with two layers and three placed
 * buttons, then starts a DataContext whose process-wide list must hold those three. Each test
 * builds a DeviceLink and a CCallerSetDlg over that context and calls load() before any edit.
 * Saves are checked on both sides: tableRows reads TB_Caller and listRows reads the context's list
 * in one shared text format, so one expected list checks both. Registration tests reduce the
 * simulator's log lines to events to check what went out and in which order.
 */
#include "CallerEditDlg.h"
#include "CallerRegisterDlg.h"
#include "CallerSetDlg.h"
#include "CodePage.h"
#include "DataContext.h"
#include "DeviceLink.h"
#include "FaultyDatabase.h"
#include "MsgDlg.h"
#include "ReceiverSim.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Key handed to createTestDatabase in init; nothing else in this test reads it.
const QString Key = QStringLiteral("80264708826");

// "addr name tone alarm colour | layer res x y w h" of every TB_Caller row.
QStringList tableRows(Database& db)
{
    QStringList rows;
    // ORDER BY Addr gives numeric address order, which is the order the expected lists in
    // saves_data are written in; the eleven columns fill %1 to %11 in select order, with the name
    // the only text column.
    Statement query = db.prepare(QStringLiteral("SELECT Addr, SName, WarningTone, AlarmOut, Colour, LayerID, "
                                                "ResID, x, y, w, h FROM TB_Caller ORDER BY Addr"));
    while (query.next()) {
        rows.append(QStringLiteral("%1 %2 %3 %4 %5 | %6 %7 %8 %9 %10 %11")
                        .arg(query.int64(0))
                        .arg(query.text(1))
                        .arg(query.int64(2))
                        .arg(query.int64(3))
                        .arg(query.int64(4))
                        .arg(query.int64(5))
                        .arg(query.int64(6))
                        .arg(query.int64(7))
                        .arg(query.int64(8))
                        .arg(query.int64(9))
                        .arg(query.int64(10)));
    }
    return rows;
}

// The same for the process-wide list, by address, with each button's call
// state.
QStringList listRows(const ReferenceLists& lists)
{
    QStringList rows;
    // Fields are read in the same order as tableRows, so equal data gives equal strings.
    for (const auto& b : lists.callers()) {
        rows.append(QStringLiteral("%1 %2 %3 %4 %5 | %6 %7 %8 %9 %10 %11")
                        .arg(b->Addr)
                        .arg(b->SName)
                        .arg(b->WarningTone)
                        .arg(b->AlarmOut)
                        .arg(b->Colour)
                        .arg(b->LayerID)
                        .arg(b->ResID)
                        .arg(b->x)
                        .arg(b->y)
                        .arg(b->w)
                        .arg(b->h));
    }
    // The list's own order is not relied on; a string sort is used instead, which agrees with
    // tableRows' numeric ORDER BY for the addresses used here (1, 2, 3, 40) but would put "12 ..."
    // before "2 ...".
    rows.sort();
    return rows;
}

// Finds the page row showing an address by a linear scan of rows(), giving -1 when none does, so
// tests do not depend on the order the page lists buttons in.
int rowOf(CCallerSetDlg& page, int address)
{
    for (int row = 0; row < page.rows().count(); ++row) {
        if (page.rows().at(row)->Addr == address)
            return row;
    }
    return -1;
}

// Builds a definition holding only the fields the form edits; placement keeps the type's default.
// The casts narrow silently, so an address of 65536 would become 0; callers here pass values
// within range.
CallerDefinition definition(int address, const QString& name, int tone = 1, int alarm = 0, int colour = 0)
{
    CallerDefinition d;
    d.Addr = static_cast<quint16>(address);
    d.SName = name;
    d.WarningTone = static_cast<quint8>(tone);
    d.AlarmOut = alarm;
    d.Colour = static_cast<quint8>(colour);
    return d;
}

// Matches the simulator's log line for a received registration frame naming a button; the button
// number follows "button=".
const QRegularExpression RegisterFrame(QStringLiteral("^RX .* register device=\\d+ button="));
// Matches the received end-of-registration frame, which carries "end" in place of a button.
const QRegularExpression EndFrame(QStringLiteral("^RX .* register device=\\d+ end"));

} // namespace

// Every slot runs between init and cleanup, so each test starts from the same three-button
// database; each _data slot supplies rows for the slot of the same name.
class TestCallerPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saves_data();
    void saves();
    void refusedUpdateChangesNothing();
    void formChecks_data();
    void formChecks();
    void registersOneAfterAnotherOverTheReceiver();
    void cancelSendsTheEndAtOnceAndLateRepliesAreDropped();
    void registeringOnAClosedPortFails();

private:
    // Valid only between init and cleanup, while m_data exists.
    Database& db() { return *m_data->db; }

    // Owns the directory holding the database; it must outlive m_data.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
};

void TestCallerPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        auto db = createTestDatabase(m_dir->path(), Key);
        execSql(*db,
                QStringLiteral("INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Hall'), (2, 'Terrace')"));
        // Three buttons placed on the floor plans.
        execSql(*db,
                QStringLiteral("INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour, LayerID,"
                               " ResID, x, y, w, h) VALUES"
                               " (1, 'Table 1', 1, 0, 0, 1, 5, 10, 20, 32, 32),"
                               " (2, 'Table 2', 2, 1, 1, 1, 5, 60, 20, 32, 32),"
                               " (3, 'Bar', 3, 0, 6, 2, 7, 90, 40, 48, 48)"));
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    QVERIFY2(m_data->start(m_dir->path(), &error), qPrintable(error));
    // Proves the context loaded all three rows into its list before any test relies on them.
    QCOMPARE(m_data->lists.callers().size(), std::size_t(3));
}

void TestCallerPage::cleanup()
{
    // The context goes first because destroying a QTemporaryDir removes its directory along with
    // the database files in it.
    m_data.reset();
    m_dir.reset();
}

void TestCallerPage::saves_data()
{
    // Each row names an edit that saves() applies, how many table rows the save must touch, and
    // the whole table afterwards in tableRows' format.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QStringList>("table");

    const QString one = QStringLiteral("1 Table 1 1 0 0 | 1 5 10 20 32 32");
    const QString two = QStringLiteral("2 Table 2 2 1 1 | 1 5 60 20 32 32");
    const QString three = QStringLiteral("3 Bar 3 0 6 | 2 7 90 40 48 48");

    // Marking the page modified with no edit must still save successfully while touching zero
    // rows.
    QTest::newRow("nothing changed writes nothing") << "none" << 0 << QStringList{one, two, three};
    // Row 2 takes the new name, tone 9 and colour 3 while its layer, resource and rectangle stay
    // as init wrote them.
    QTest::newRow("a rename keeps the placement")
        << "rename 2" << 1 << QStringList{one, "2 Window 9 0 3 | 1 5 60 20 32 32", three};
    // A new button gets zeros for layer, resource and rectangle, since definition() sets no
    // placement.
    QTest::newRow("a new button is inserted unplaced")
        << "add 40" << 1 << QStringList{one, two, three, "40 Door 4 1 2 | 0 0 0 0 0 0"};
    QTest::newRow("removed buttons are deleted") << "delete 1 3" << 2 << QStringList{two};
    // Three deletes, one per row, leave TB_Caller empty.
    QTest::newRow("deleting all empties the table") << "delete all" << 3 << QStringList{};
    // The list lacks address 3 but the table has it, so adding 3 must count as one update keeping
    // row 3's placement (layer 2, resource 7, 90 40 48 48), not as an insert.
    QTest::newRow("a new button whose address the table has updates that row")
        << "unlisted 3" << 1 << QStringList{one, two, "3 Pool 5 0 1 | 2 7 90 40 48 48"};
}

void TestCallerPage::saves()
{
    QFETCH(QString, edit);
    QFETCH(int, changes);
    QFETCH(QStringList, table);

    // Address 3 is taken out of the context's list before the page loads, so the page does not
    // show it while TB_Caller still holds it.
    if (edit == QLatin1String("unlisted 3")) {
        // As after a list that failed to load part of the table.
        auto& callers = m_data->lists.callers();
        callers.erase(
            std::remove_if(callers.begin(), callers.end(), [](const auto& b) { return b->Addr == 3; }),
            callers.end());
    }
    // Kept to check by identity that button 2's list object survives the save.
    const CALLER_ITEM* twoBefore = m_data->lists.findCaller(2);
    // Wraps the context's database so the rows the save changes can be counted.
    const FaultyDatabase& watched = FaultyDatabase::around(m_data->db);

    DeviceLink link(m_data->settings, QStringLiteral("CP1252"));
    CCallerSetDlg page(*m_data, link);
    page.load();
    QCOMPARE(page.list()->columnCount(), 5);
    if (edit == QLatin1String("none")) {
        // Only the modified flag is set, so save() runs with nothing to write.
        page.setModified(true);
    } else if (edit == QLatin1String("rename 2")) {
        page.modifyRow(rowOf(page, 2), definition(2, QStringLiteral("Window"), 9, 0, 3));
    } else if (edit == QLatin1String("add 40")) {
        page.addButton(definition(40, QStringLiteral("Door"), 4, 1, 2));
    } else if (edit == QLatin1String("delete 1 3")) {
        // Rows of 1 and 3 are selected with 2 left out, so one delete call must remove two rows
        // that are not adjacent.
        page.list()->selectOnly(rowOf(page, 1));
        page.list()->setRowSelected(rowOf(page, 3), true);
        page.deleteSelected();
    } else if (edit == QLatin1String("delete all")) {
        for (int row = 0; row < page.rows().count(); ++row)
            page.list()->setRowSelected(row, true);
        page.deleteSelected();
    } else if (edit == QLatin1String("unlisted 3")) {
        page.addButton(definition(3, QStringLiteral("Pool"), 5, 0, 1));
    }
    // Every edit, the bare flag included, must leave the page modified so save() has work.
    QVERIFY(page.isModified());

    // The counter runs across the whole test, so the save is measured as a difference: for "delete
    // 1 3" it must grow by exactly 2.
    const qint64 before = watched.rowsChanged();
    QString error;
    QVERIFY2(page.save(&error), qPrintable(error));
    QCOMPARE(watched.rowsChanged() - before, qint64(changes));
    // A successful save clears the modified flag.
    QVERIFY(!page.isModified());
    QCOMPARE(tableRows(db()), table);

    // The list holds what the table holds, placement included; a button
    // that stays is the same object (the views' pointers to it stay good).
    QCOMPARE(listRows(m_data->lists), table);
    // After "delete all" button 2 is gone, findCaller gives null and the identity check is
    // skipped.
    if (const CALLER_ITEM* two = m_data->lists.findCaller(2)) {
        QCOMPARE(two, twoBefore);
    }
}

// One refused statement must fail the whole save without trace: renames of 1 and 2, the delete of
// 3 and the insert of 50 are entered, and only the update binding "bad" is refused.
void TestCallerPage::refusedUpdateChangesNothing()
{
    FaultyDatabase& faulty = FaultyDatabase::around(m_data->db);
    // The fault fires only for an update of TB_Caller bound with "bad", so the rename of button 1
    // on its own would pass.
    faulty.fail(QStringLiteral("UPDATE TB_Caller")).whenBound(QStringLiteral("bad"));
    // Snapshots of the table, the list and button 2's object, compared after the failed save.
    const QStringList table = tableRows(db());
    const QStringList list = listRows(m_data->lists);
    const CALLER_ITEM* two = m_data->lists.findCaller(2);

    DeviceLink link(m_data->settings, QStringLiteral("CP1252"));
    CCallerSetDlg page(*m_data, link);
    page.load();
    page.modifyRow(rowOf(page, 1), definition(1, QStringLiteral("fine"), 1));
    page.modifyRow(rowOf(page, 2), definition(2, QStringLiteral("bad"), 2));
    page.list()->selectOnly(rowOf(page, 3));
    page.deleteSelected();
    page.addButton(definition(50, QStringLiteral("new"), 1));

    QString error;
    // save() must return false with the refusal in its error text.
    QVERIFY(!page.save(&error));
    QVERIFY2(error.contains(QStringLiteral("refused by the test")), qPrintable(error));
    QVERIFY(page.isModified());
    // Neither table nor list changed and button 2 is still the same object, so no earlier step of
    // the failed save was kept.
    QCOMPARE(tableRows(db()), table);
    QCOMPARE(listRows(m_data->lists), list);
    QCOMPARE(m_data->lists.findCaller(2), two);
    QCOMPARE(page.rows().count(), 3); // the page keeps what was entered

    // Once the database takes them the same rows save.
    faulty.heal();
    // After heal() the rows the page still holds save: the table has 1, 2 and 50, button 2 carries
    // the new name, and 3 is gone from the list.
    QVERIFY2(page.save(&error), qPrintable(error));
    QCOMPARE(tableRows(db()).size(), 3);
    QCOMPARE(m_data->lists.findCaller(2)->SName, QStringLiteral("bad"));
    QCOMPARE(m_data->lists.findCaller(3), nullptr);
}

void TestCallerPage::formChecks_data()
{
    // Each row gives the text typed into the name, address and tone fields and the message the
    // form must show.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("message"); // empty: accepted

    // Addresses run from 1 to 65535 and tones from 1 to 12; each bound and one step past it appear
    // as rows below.
    const QString addressRange = QStringLiteral("Address: please enter a number from 1 to 65535.");
    const QString toneRange = QStringLiteral("Warning Tone: please enter a number from 1 to 12.");
    QTest::newRow("a free address and tone 1") << "Door"
                                               << "7"
                                               << "1"
                                               << "";
    QTest::newRow("the highest address and tone") << "Door"
                                                  << "65535"
                                                  << "12"
                                                  << "";
    // 5 is the address of the definition being edited, so keeping it is no clash.
    QTest::newRow("the row's own address may stay") << "Door"
                                                    << "5"
                                                    << "3"
                                                    << "";
    QTest::newRow("address 0") << "Door"
                               << "0"
                               << "1" << addressRange;
    QTest::newRow("address 65536") << "Door"
                                   << "65536"
                                   << "1" << addressRange;
    // "1a" and an empty field get the same range message as numbers out of range.
    QTest::newRow("letters for the address") << "Door"
                                             << "1a"
                                             << "1" << addressRange;
    QTest::newRow("an empty address") << "Door"
                                      << ""
                                      << "1" << addressRange;
    QTest::newRow("tone 0") << "Door"
                            << "7"
                            << "0" << toneRange;
    QTest::newRow("tone 13") << "Door"
                             << "7"
                             << "13" << toneRange;
    QTest::newRow("an empty name") << ""
                                   << "7"
                                   << "1"
                                   << "Call button name can't empty!";
    // 9 is the one address the form's lookup reports as taken.
    QTest::newRow("another row's address") << "Door"
                                           << "9"
                                           << "1"
                                           << "Address already exists!";

    // The name is registered in the devices' code page: what it cannot
    // carry would reach the device as zero bytes, an empty name.
    const QString cannotShow =
        QStringLiteral("The devices cannot show these characters (code page CP1252): ");
    // The two characters outside CP1252 are named in order of first appearance, separated by a
    // space; the ASCII part passes.
    QTest::newRow("a name the code page cannot carry is refused, naming the characters")
        << QString::fromUtf8("\xE5\x90\xA7\xE5\x8F\xB0 Bar") << "7"
        << "1" << cannotShow + QString::fromUtf8("\xE5\x90\xA7 \xE5\x8F\xB0");
    QTest::newRow("a name with a line feed is refused, naming it by its code")
        << "Door\n2"
        << "7"
        << "1" << cannotShow + "U+000A";
    // U+0001 appears twice but is listed once, and the list keeps first-seen order: U+0001 before
    // U+001B.
    QTest::newRow("control characters are named once each") << "\x01"
                                                               "Door\x1b\x01"
                                                            << "7"
                                                            << "1" << cannotShow + "U+0001 U+001B";
    // The accented letter and the euro sign are in CP1252, so this name passes.
    QTest::newRow("characters of the code page are accepted")
        << QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC") << "7"
        << "1"
        << "";
}

// Edits an existing definition (address 5, colour 4) while only address 9 is taken, fills the
// fields, accepts, then checks either the item produced or the message shown.
void TestCallerPage::formChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, tone);
    QFETCH(QString, message);

    const CallerDefinition own = definition(5, QStringLiteral("Old"), 2, 0, 4);
    const CodePage cp1252(QStringLiteral("CP1252"));
    // Given an item, the form opens in modify mode with its colour preselected; the lambda answers
    // the address-taken query, true only for 9.
    CCallerEditDlg form(
        &own, [](quint16 a) { return a == 9; }, cp1252);
    QCOMPARE(form.windowTitle(), QStringLiteral("Modify Call Button"));
    QCOMPARE(form.colourCombo()->currentText(), QStringLiteral("Purple"));
    // The name field holds at most 16 characters.
    QCOMPARE(form.nameEdit()->maxLength(), 16);
    form.nameEdit()->setText(name);
    form.addressEdit()->setText(address);
    form.toneEdit()->setText(tone);
    // The alarm box is checked, so an accepted item carries AlarmOut 1 while the colour stays 4
    // from own.
    form.alarmCheck()->setChecked(true);
    form.show();
    // When a refusal is expected, the message box answer is set in advance so the box returns at
    // once instead of waiting for a click.
    if (!message.isEmpty())
        CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    form.accept();
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The item must hold exactly what was typed: "65535" and "12" become 65535 and 12.
        QCOMPARE(form.item(), definition(address.toInt(), name, tone.toInt(), 1, 4));
    } else {
        // A refused form stays open.
        QVERIFY(form.isVisible());
        QCOMPARE(CMsgDlg::lastText(), message);
    }
}

// Registers three selected buttons through a simulated receiver that answers each 150 ms after its
// frame, and checks they go one at a time in row order.
void TestCallerPage::registersOneAfterAnotherOverTheReceiver()
{
    ReceiverSim sim;
    QVERIFY2(sim.start({QStringLiteral("--press-delay"), QStringLiteral("150")}), qPrintable(sim.error()));
    // Serial port 1 is pointed at the simulator's peer before the link opens port 1.
    m_data->settings.serialPortOverrides[1] = sim.peerPath();
    m_data->config.DeviceAddress = 1;
    DeviceLink link(m_data->settings, QStringLiteral("CP1252"));
    QVERIFY(link.open(1));

    CCallerSetDlg page(*m_data, link);
    page.load();
    // Button 12 is added only to the page, not saved to TB_Caller, so registration works from the
    // page's rows.
    page.addButton(definition(12, QStringLiteral("T1"), 3, 1, 2));
    // Buttons 3, 12 and 1 selected: they go top to bottom (1, 3, 12).
    page.list()->selectOnly(rowOf(page, 3));
    page.list()->setRowSelected(rowOf(page, 12), true);
    page.list()->setRowSelected(rowOf(page, 1), true);

    // The dialog gets the page's rows and the device address 1 set above.
    CCallerRegisterDlg dialog(page.rows(), link, m_data->config.DeviceAddress, &page);
    dialog.show();
    dialog.start();
    // Right after start the label shows the first button, its name then its address as four hex
    // digits: 1 shows as 0001.
    QCOMPARE(dialog.buttonLabel()->text(), QStringLiteral("Table 1 (0001)"));
    // 12 shows as 000C; the label reaches the last button once the first two replies came.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.buttonLabel()->text(), QStringLiteral("T1 (000C)"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A complete run clears the page's selection.
    QCOMPARE(page.list()->selectedCount(), 0);
    QCOMPARE(page.rows().count(), 4); // registering changes nothing on the page
    QVERIFY(!sim.waitForLine(EndFrame).isEmpty());

    // Each registration went out only after the reply to the one before,
    // and the frame of button 12 is exactly what the receiver expects.
    QStringList order;
    // Reduces the log to events: the number after "button=" for each received registration,
    // "reply" for each registration reply the simulator transmitted, and "end" for the end frame.
    for (const QString& line : sim.lines()) {
        if (RegisterFrame.match(line).hasMatch())
            order << line.section(QStringLiteral("button="), 1).section(QLatin1Char(' '), 0, 0);
        else if (line.startsWith(QLatin1String("TX")) && line.contains(QLatin1String("register reply")))
            order << QStringLiteral("reply");
        else if (EndFrame.match(line).hasMatch())
            order << QStringLiteral("end");
    }
    // Only the first seven events are compared; the order 1, 3, 12 follows the rows, not the
    // selection order 3, 12, 1.
    QCOMPARE(order.mid(0, 7), QStringList({"1", "reply", "3", "reply", "12", "reply", "end"}));
    // Exactly one received frame names button 12, so no registration went out twice.
    const QStringList rx = sim.lines().filter(QRegularExpression(QStringLiteral("^RX .*button=12 ")));
    QCOMPARE(rx.size(), 1);
    // The raw bytes of that frame must appear exactly as listed.
    QVERIFY2(
        rx.first().contains(QLatin1String("AA C1 01 03 01 21 0C 00 0C 0A FF FF FF 03 02 01 01 54 31 3C 55")),
        qPrintable(rx.first()));
    // The simulator's decoded line must show button 12 with the tone 3, colour 2, alarm 1 and name
    // T1 it was added with.
    QVERIFY(!sim.lines()
                 .filter(QStringLiteral("REGISTER device=1 button=12 tone=3 colour=2 alarm=1 name=\"T1\""))
                 .isEmpty());
}

// Cancels while the first of two registrations waits for a press 400 ms away, and checks the end
// goes out at once and the late reply changes nothing.
void TestCallerPage::cancelSendsTheEndAtOnceAndLateRepliesAreDropped()
{
    ReceiverSim sim;
    QVERIFY2(sim.start({QStringLiteral("--press-delay"), QStringLiteral("400")}), qPrintable(sim.error()));
    m_data->settings.serialPortOverrides[1] = sim.peerPath();
    DeviceLink link(m_data->settings, QStringLiteral("CP1252"));
    QVERIFY(link.open(1));

    CCallerSetDlg page(*m_data, link);
    page.load();
    page.list()->selectOnly(0);
    page.list()->setRowSelected(1, true);
    {
        // The dialog lives in this block, so it is destroyed before the late reply arrives.
        CCallerRegisterDlg dialog(page.rows(), link, 1, &page);
        dialog.show();
        dialog.start();
        // Escape is pressed only once the first registration frame reached the simulator.
        QVERIFY(!sim.waitForLine(RegisterFrame).isEmpty());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!sim.waitForLine(EndFrame, 200).isEmpty()); // before the button is pressed
    }
    // The press comes after the cancel: nobody takes it.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("^TX .*register reply")), 2000).isEmpty());
    // A short wait lets any handling of the late reply run before the checks.
    QTest::qWait(100);
    // Both rows stay selected, as a cancelled run does not clear the selection.
    QCOMPARE(page.list()->selectedCount(), 2);
    // The second button's registration was never sent.
    QCOMPARE(sim.lines().filter(RegisterFrame).size(), 1);
}

// With a link that was never opened, start() fails at once with a message box whose answer is
// preset; the dialog is rejected and the selection stays.
void TestCallerPage::registeringOnAClosedPortFails()
{
    DeviceLink link(m_data->settings, QStringLiteral("CP1252")); // never opened
    CCallerSetDlg page(*m_data, link);
    page.load();
    page.list()->selectOnly(0);
    CCallerRegisterDlg dialog(page.rows(), link, 1, &page);
    dialog.show();
    CMsgDlg::setNextAnswer(CMsgDlg::IDOK);
    dialog.start();
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Communications failed!"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(page.list()->selectedCount(), 1);
}

QTEST_MAIN(TestCallerPage)
#include "tst_callerpage.moc"
