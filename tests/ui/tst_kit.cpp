/*
 * Qt Test cases for the message box, the selectable button list, the framed dialog, the shared
 * theme and formatText. Each *_data slot fills a table of named rows, and the slot of the same
 * name reads one row per run through QFETCH. Widget cases show the widget and wait for it to be
 * exposed before sending simulated mouse, key or wheel events, then read geometry and state back.
 * Notification handlers are lambdas that capture locals by reference, so those locals are declared
 * before the widget that calls the handler.
 */
#include "MsgDlg.h"
#include "MyButtonList.h"
#include "MyDialog.h"
#include "TextFormat.h"

#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

// QTest runs every private slot as a test function, and a slot named X_data supplies the rows for
// X.
class TestKit : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxButtonsAndResults_data();
    void messageBoxButtonsAndResults();
    void messageBoxLayout_data();
    void messageBoxLayout();
    void messageBoxEscape_data();
    void messageBoxEscape();
    void nextAnswerHook();
    void buttonListSelection();
    void buttonListWheel_data();
    void buttonListWheel();
    void buttonListDeletion();
    void maximisedDialogShowsRestoreImage();
    void themeStartsAgainFromDefaults();
    void formatText_data();
    void formatText();
};

void TestKit::messageBoxButtonsAndResults_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QStringList>("texts");  // buttons 1004..1006, empty when hidden
    QTest::addColumn<QList<int>>("results"); // result of clicking each shown button

    // Each row pairs a button set number with the texts of the three buttons and the result each
    // click gives; for example, set 3 has Yes, No and Cancel, and its third button returns 2, the
    // same value as Cancel in set 1.
    QTest::newRow("OK") << 0 << QStringList{"OK", "", ""} << QList<int>{1};
    QTest::newRow("OK and Cancel") << 1 << QStringList{"OK", "Cancel", ""} << QList<int>{1, 2};
    QTest::newRow("Abort, Retry and Ignore")
        << 2 << QStringList{"Abort", "Retry", "Ignore"} << QList<int>{3, 4, 5};
    QTest::newRow("Yes, No and Cancel: the third button cancels")
        << 3 << QStringList{"Yes", "No", "Cancel"} << QList<int>{6, 7, 2};
    QTest::newRow("Yes and No") << 4 << QStringList{"Yes", "No", ""} << QList<int>{6, 7};
    QTest::newRow("Retry and Cancel") << 5 << QStringList{"Retry", "Cancel", ""} << QList<int>{4, 2};
}

void TestKit::messageBoxButtonsAndResults()
{
    QFETCH(int, set);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, results);

    // Each button gets a freshly built box, because a click ends the box and sets its result, so
    // one box cannot report three clicks; i runs 0..2 over buttons 1004..1006.
    for (int i = 0; i < 3; ++i) {
        CMsgDlg box(QStringLiteral("Text"), QStringLiteral("Caption"), set);
        box.show();
        QPushButton* button = box.button(1004 + i);
        // button() is dereferenced for all three ids in every set, so hidden buttons still exist
        // and only their visibility changes.
        QCOMPARE(button->isVisible(), !texts[i].isEmpty());
        if (texts[i].isEmpty())
            continue;
        QCOMPARE(button->text(), texts[i]);
        button->click();
        QCOMPARE(box.result(), results[i]);
    }
}

void TestKit::messageBoxLayout_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("text");
    QTest::newRow("one button is centred") << 0 << QStringLiteral("Short");
    QTest::newRow("two buttons sit right-aligned")
        << 4 << QStringLiteral("Do you really want to exit the system?");
    QTest::newRow("three buttons sit right-aligned") << 2 << QString(300, QLatin1Char('w'));
}

void TestKit::messageBoxLayout()
{
    QFETCH(int, set);
    QFETCH(QString, text);
    CMsgDlg box(text, QStringLiteral("Caption"), set);
    box.show();
    // The box size comes from the text rectangle: width is text width plus two borders plus 20
    // pixels of margin on each side, so a 300-pixel text with a 4-pixel border gives 348.
    const int border = box.borderWidth();
    const QRect t = box.textRect();
    QCOMPARE(t.topLeft(), QPoint(border + 20, box.titleHeight() + 20));
    QCOMPARE(box.width(), t.width() + 2 * border + 40);
    QCOMPARE(box.height(), box.titleHeight() + t.height() + border + 103);

    QList<QRect> shown;
    for (int control = 1004; control <= 1006; ++control) {
        if (box.button(control)->isVisible())
            shown << box.button(control)->geometry();
    }
    for (const QRect& r : shown)
        QCOMPARE(r.top(), t.bottom() + 1 + 20);
    if (shown.size() == 1) {
        // A lone button is centred on the box instead of aligned right.
        QCOMPARE(shown[0].center().x(), box.rect().center().x());
        return;
    }
    // right() + 1 is the first column after the last button, which must sit 20 pixels inside the
    // right border; the loop below then checks a 10-pixel gap between each pair of neighbours.
    QCOMPARE(shown.last().right() + 1, box.width() - border - 20);
    for (int i = 1; i < shown.size(); ++i)
        QCOMPARE(shown[i].left() - shown[i - 1].right() - 1, 10);
}

void TestKit::messageBoxEscape_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("result"); // 0: the box stays open
    // Escape acts only in sets 1, 3 and 5, the ones that include Cancel, and then gives Cancel's
    // result 2; in the other sets the box ignores it.
    QTest::newRow("OK only: nothing") << 0 << 0;
    QTest::newRow("OK and Cancel: Cancel") << 1 << 2;
    QTest::newRow("Abort, Retry, Ignore: nothing") << 2 << 0;
    QTest::newRow("Yes, No, Cancel: Cancel") << 3 << 2;
    QTest::newRow("Yes and No: nothing") << 4 << 0;
    QTest::newRow("Retry and Cancel: Cancel") << 5 << 2;
}

void TestKit::messageBoxEscape()
{
    QFETCH(int, set);
    QFETCH(int, result);
    CMsgDlg box(QStringLiteral("Text"), QStringLiteral("Caption"), set);
    box.show();
    // Waiting for exposure makes sure the window exists on screen before the key event is
    // delivered to it.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QCOMPARE(box.isVisible(), result == 0);
    if (result)
        QCOMPARE(box.result(), result);
    // For sets without Cancel, close() is refused as well, so the box is still visible afterwards;
    // for the others it was already hidden by Escape.
    box.close();
    QCOMPARE(box.isVisible(), result == 0);
    // The close box exists exactly where Escape cancels.
    QCOMPARE(!box.buttonRect(CMyDialog::CloseButton).isEmpty(), result != 0);
}

void TestKit::nextAnswerHook()
{
    // setNextAnswer presets the reply, so ShowMessageText returns IDNO here without a click, and
    // lastText and lastCaption record what it was asked to show.
    CMsgDlg::setNextAnswer(CMsgDlg::IDNO);
    QCOMPARE(ShowMessageText(QStringLiteral("Exit?"), QStringLiteral("Confirm"), CMsgDlg::MB_YESNO),
             int(CMsgDlg::IDNO));
    QCOMPARE(CMsgDlg::lastText(), QStringLiteral("Exit?"));
    QCOMPARE(CMsgDlg::lastCaption(), QStringLiteral("Confirm"));
}

void TestKit::buttonListSelection()
{
    // The list tells its owner about every item it drops, even when it is
    // destroyed itself, so what the handler uses has to outlive it.
    QList<std::pair<int, int>> notes; // code, index
    // veto is the handler's reply to a SelectionWanted notification; a nonzero value blocks the
    // selection, as the selectItem(2) call further down shows.
    int veto = 0;
    CMyButtonList list(1100);
    list.resize(200, 300);
    list.setHandler([&](const CMyButtonList::Notification& n) {
        notes << std::pair{int(n.code), n.index};
        return n.code == CMyButtonList::Notification::SelectionWanted ? veto : 0;
    });
    for (int i = 0; i < 3; ++i)
        QCOMPARE(list.addItemText(QStringLiteral("Page %1").arg(i), 10 + i), i);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Six items fill the 300-pixel list exactly, which makes each item 50 pixels high, so y = 75
    // falls inside item 1 (rows 50 to 99).
    QTest::mouseMove(list.viewport(), QPoint(50, 75));
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(50, 75));
    QCOMPARE(list.selectedIndex(), 1);
    // The only notification is code 1 for index 1, the selection request itself; selecting does
    // not send a second notification.
    QCOMPARE(notes, (QList<std::pair<int, int>>{{1, 1}}));

    notes.clear();
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(50, 75));
    QVERIFY2(notes.isEmpty(), "clicking the selected item sends nothing");

    veto = 1;
    list.selectItem(2);
    QCOMPARE(notes, (QList<std::pair<int, int>>{{1, 2}}));
    // The vetoed request for item 2 was still reported, but the selection stays on item 1.
    QCOMPARE(list.selectedIndex(), 1);
    veto = 0;
    list.selectItem(2);
    QCOMPARE(list.selectedIndex(), 2);
}

void TestKit::buttonListWheel_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QList<int>>("positions"); // after each wheel step backward
    // Nine 50-pixel items take 450 pixels in a 300-pixel viewport, so the furthest scroll is 150;
    // each backward notch moves 50, and the fourth step stays clamped at 150.
    QTest::newRow("nine items in 300 pixels scroll by 50 up to the end")
        << 9 << QList<int>{50, 100, 150, 150};
    QTest::newRow("six items fit and do not scroll") << 6 << QList<int>{0, 0};
}

void TestKit::buttonListWheel()
{
    QFETCH(int, items);
    QFETCH(QList<int>, positions);
    CMyButtonList list(1100);
    // With the scroll bar off, the viewport keeps the full 300-pixel height that the expected
    // positions are based on, which the check on the viewport height then confirms.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.resize(200, 300);
    for (int i = 0; i < items; ++i)
        list.addItemText(QString::number(i), i);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.viewport()->height(), 300);
    for (int expected : positions) {
        // An angle delta of (0, -120) is one standard notch backward, and the empty pixel delta
        // leaves only the angle delta to go by.
        QWheelEvent wheel(QPointF(20, 20), list.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &wheel);
        QCOMPARE(list.scrollPosition(), expected);
    }
    QWheelEvent up(QPointF(20, 20), list.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &up);
    // One notch forward goes back 50, never below 0: 150 becomes 100, and 0 stays 0.
    QCOMPARE(list.scrollPosition(), std::max(0, positions.last() - 50));
}

void TestKit::buttonListDeletion()
{
    QList<int> deletedData;
    CMyButtonList list(1100);
    list.setHandler([&](const CMyButtonList::Notification& n) {
        if (n.code == CMyButtonList::Notification::ItemDeleted)
            deletedData << n.data;
        return 0;
    });
    for (int i = 0; i < 5; ++i)
        list.addItemText(QString::number(i), 100 + i);
    list.selectItem(2);
    // Deleting the selected item reports its data (102), clears the selection to -1 and shifts
    // later items down, renumbering their index fields.
    QVERIFY(list.deleteItem(2));
    QCOMPARE(deletedData, QList<int>{102});
    QCOMPARE(list.selectedIndex(), -1);
    QCOMPARE(list.count(), 4);
    QCOMPARE(list.item(2)->data, 103);
    QCOMPARE(list.item(2)->index, 2);
    QCOMPARE(list.item(3)->index, 3);
    // An index past the end is refused with false and reports nothing.
    QVERIFY(!list.deleteItem(7));
    list.deleteAll();
    // deleteAll reports each item still left, in list order, after the 102 reported earlier.
    QCOMPARE(deletedData, (QList<int>{102, 100, 101, 103, 104}));
}

void TestKit::maximisedDialogShowsRestoreImage()
{
    CMyDialog dialog;
    dialog.setFrameStyle(true, true, true, true);
    dialog.resize(400, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const UI_THEME& theme = UI_THEME::instance();
    // The addresses are compared, so the dialog must hand out the theme's own image objects rather
    // than copies of them.
    QCOMPARE(&dialog.maximiseButtonImage(), &theme.maximiseImage);
    const QRect close = dialog.buttonRect(CMyDialog::CloseButton);
    const QRect max = dialog.buttonRect(CMyDialog::MaximiseButton);
    const QRect min = dialog.buttonRect(CMyDialog::MinimiseButton);
    // The caption buttons line up from the right with no gaps: close ends 2 pixels inside the
    // right edge, maximise touches close, and minimise touches maximise.
    QCOMPARE(close.right() + 1, dialog.width() - 2);
    QCOMPARE(max.right() + 1, close.left());
    QCOMPARE(min.right() + 1, max.left());
    QCOMPARE(dialog.buttonAt(max.center()), CMyDialog::MaximiseButton);

    // A full press and release over the maximise button makes the click; QTRY_VERIFY keeps polling
    // because the window system may apply the maximised state later.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, max.center());
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, max.center());
    QTRY_VERIFY(dialog.isMaximized());
    QCOMPARE(&dialog.maximiseButtonImage(), &theme.restoreImage);
}

void TestKit::themeStartsAgainFromDefaults()
{
    {
        // A ThemeReference holds one counted reference to the shared theme while it is in scope,
        // and colours set through it change the shared instance.
        ThemeReference theme;
        theme->setColours(Qt::red, Qt::white, Qt::gray, Qt::black, Qt::blue);
        QCOMPARE(theme->activeBorder, QColor(Qt::red));
        QCOMPARE(UI_THEME::refCount(), 1);
    }
    // When the last reference goes, the count drops to 0 and instance() starts again from the
    // default colours, so the red border set above is gone.
    QCOMPARE(UI_THEME::refCount(), 0);
    QCOMPARE(UI_THEME::instance().activeCaption, QColor(103, 171, 220));
}

void TestKit::formatText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a name") << "Logout %s" << QVariantList{"Mara"} << "Logout Mara";
    QTest::newRow("a port number") << "COM%d open failure" << QVariantList{3} << "COM3 open failure";
    QTest::newRow("a padded address") << "%s(%.4d)" << QVariantList{"Key", 42} << "Key(0042)";
    QTest::newRow("a percentage") << "%.2f %%" << QVariantList{87.5} << "87.50 %";
    QTest::newRow("hexadecimal") << "%X" << QVariantList{11} << "B";
    // Conversions without a value produce nothing: "%s %s %d" with only "a" gives "a", a blank,
    // nothing, a blank and nothing, which is "a  ".
    QTest::newRow("more conversions than values read nothing more")
        << "%s %s %d" << QVariantList{"a"} << "a  ";
    // An unknown conversion and a trailing percent sign are copied into the result unchanged.
    QTest::newRow("an unknown conversion stays") << "50%q" << QVariantList{} << "50%q";
    QTest::newRow("a trailing percent sign stays") << "100%" << QVariantList{} << "100%";

    // A language pack can never make one text take more than the caps.
    QTest::newRow("a width beyond 255 pads to 255")
        << "COM%2000000000d" << QVariantList{3} << "COM" + QString(254, ' ') + "3";
    // A width too large to read as a number is capped at 255 as well, so "x" gets 254 leading
    // spaces.
    QTest::newRow("a width too large for any number is 255 too")
        << "%99999999999999999999s" << QVariantList{"x"} << QString(254, ' ') + "x";
    // The precision is capped the same way: 7 padded to 255 digits is 254 zeros followed by 7.
    QTest::newRow("a precision beyond 255 is 255") << "%.300d" << QVariantList{7} << QString(254, '0') + "7";
    // The cap applies to the whole result, so text that follows a value longer than 4096
    // characters is lost too.
    QTest::newRow("a long value is cut at 4096 characters")
        << "%s and more" << QVariantList{QString(5000, 'x')} << QString(4096, 'x');
    // 4095 characters plus a surrogate pair make 4097 UTF-16 units; cutting at 4096 would split
    // the pair, so the whole character is dropped and 4095 remain.
    QTest::newRow("the cut never splits a character outside the basic plane")
        << "%s" << QVariantList{QString(4095, 'x') + QString::fromUcs4(U"\U0001F514")} << QString(4095, 'x');
}

void TestKit::formatText()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, values);
    QFETCH(QString, expected);
    QString result;
    // formatText takes a braced list of values, so the row's list is passed on at its size; no row
    // holds more than two values.
    switch (values.size()) {
    case 0:
        result = ::formatText(format, {});
        break;
    case 1:
        result = ::formatText(format, {values[0]});
        break;
    default:
        result = ::formatText(format, {values[0], values[1]});
    }
    QCOMPARE(result, expected);
}

// QTEST_MAIN creates the application object that widgets need and runs every private slot; the moc
// include supplies the meta-object for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestKit)
#include "tst_kit.moc"
