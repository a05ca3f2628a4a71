/*
 * Builds and runs a skinned modal message box. The low four bits of the button set pick a row of
 * kSets, which gives the string numbers of up to three buttons and whether the frame has a close
 * box. The dialog is sized around the word-wrapped text, and each button's control number maps to
 * a result through resultOf. Escape, reject and the close box all go through escapeResult. run can
 * answer from a one-shot test value instead of showing the box.
 */
#include "MsgDlg.h"

#include "LanguageManager.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Set by setNextAnswer and cleared by the next run, so only one message box is answered without
// being shown.
std::optional<int> g_nextAnswer;
QString g_lastText;
QString g_lastCaption;

struct SetLayout
{
    int texts[3]; // string numbers of buttons 1004..1006, 0 when unused
    bool closeBox;
};

// Rows are indexed by the ButtonSet numbers, so their order must follow that enum; closeBox is
// true exactly for the three sets with a Cancel button.
const SetLayout kSets[] = {
    {{106, 0, 0}, false},     // OK
    {{106, 107, 0}, true},    // OK, Cancel
    {{110, 111, 112}, false}, // Abort, Retry, Ignore
    {{108, 109, 107}, true},  // Yes, No, Cancel
    {{108, 109, 0}, false},   // Yes, No
    {{111, 107, 0}, true},    // Retry, Cancel
};

const SetLayout& layoutOf(int set)
{
    return kSets[(set >= 0 && set < 6) ? set : 0];
}

} // namespace

CMsgDlg::CMsgDlg(const QString& text, const QString& caption, int buttonSet, QWidget* parent)
    : CMyDialog(parent), m_text(text), m_set(buttonSet & 0x0F)
{
    // Only the low four bits choose the set, so 0x13 gives 3 (Yes, No, Cancel), while 0x07 is
    // above MB_RETRYCANCEL and falls back to MB_OK.
    if (m_set > MB_RETRYCANCEL)
        m_set = MB_OK;
    setWindowTitle(caption);
    setFrameStyle(true, layoutOf(m_set).closeBox);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    setFont(font);

    // All three buttons are created even when unused, so m_buttons never holds null; unused ones
    // stay hidden and unconnected.
    for (int i = 0; i < 3; ++i) {
        const int control = 1004 + i;
        m_buttons[i] = new QPushButton(this);
        m_buttons[i]->setObjectName(QStringLiteral("button%1").arg(control));
        m_buttons[i]->hide();
        const int textId = layoutOf(m_set).texts[i];
        if (textId == 0)
            continue;
        m_buttons[i]->setText(uiString(textId));
        m_buttons[i]->show();
        connect(m_buttons[i], &QPushButton::clicked, this, [this, control] { done(resultOf(control)); });
    }
    m_buttons[0]->setDefault(true);
    m_buttons[0]->setFocus();
    layoutContents();
}

QPushButton* CMsgDlg::button(int control) const
{
    return (control >= 1004 && control <= 1006) ? m_buttons[control - 1004] : nullptr;
}

int CMsgDlg::resultOf(int control) const
{
    switch (control) {
    // The leftmost button gives OK for sets 0 and 1, Abort for Abort/Retry/Ignore, Retry for
    // Retry/Cancel and Yes for both Yes/No sets.
    case 1004:
        return m_set <= MB_OKCANCEL           ? IDOK
               : m_set == MB_ABORTRETRYIGNORE ? IDABORT
               : m_set == MB_RETRYCANCEL      ? IDRETRY
                                              : IDYES;
    // The second button gives Cancel in OK/Cancel and Retry/Cancel, Retry in Abort/Retry/Ignore,
    // and No otherwise.
    case 1005:
        return (m_set == MB_OKCANCEL || m_set == MB_RETRYCANCEL) ? IDCANCEL
               : m_set == MB_ABORTRETRYIGNORE                    ? IDRETRY
                                                                 : IDNO;
    default:
        return m_set == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    }
}

std::optional<int> CMsgDlg::escapeResult() const
{
    // OK, Abort/Retry/Ignore and Yes/No have no cancel choice, so Escape and the close box do
    // nothing there.
    if (m_set == MB_OKCANCEL || m_set == MB_YESNOCANCEL || m_set == MB_RETRYCANCEL)
        return IDCANCEL;
    return std::nullopt;
}

void CMsgDlg::layoutContents()
{
    const QFontMetrics metrics(font());
    const QRect measured =
        metrics.boundingRect(QRect(0, 0, 500, 500), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    const int border = borderWidth();
    const int used = layoutOf(m_set).texts[1] == 0 ? 1 : layoutOf(m_set).texts[2] == 0 ? 2 : 3;
    // Buttons take 98 pixels each less the final gap: three make 3 × 98 − 10 = 284, so a short
    // text still leaves room for them.
    const int contentWidth = std::max(measured.width(), used * (ButtonWidth + 10) - 10);
    const int w = contentWidth + 2 * border + 40;
    // Around the text: 20 above it, 20 between it and the buttons, 30 for the buttons, leaving 33
    // plus the border below them.
    const int h = titleHeight() + measured.height() + border + 103;
    setFixedSize(w, h);

    m_textRect = QRect(border + 20, titleHeight() + 20, contentWidth, measured.height());
    const int y = m_textRect.bottom() + 1 + 20;
    if (used == 1) {
        m_buttons[0]->setGeometry((w - ButtonWidth) / 2, y, ButtonWidth, ButtonHeight);
        return;
    }
    // Several buttons line up from the right edge and are placed right to left, so button 1004
    // ends up leftmost.
    int x = w - border - ButtonWidth - 20;
    for (int i = used - 1; i >= 0; --i) {
        m_buttons[i]->setGeometry(x, y, ButtonWidth, ButtonHeight);
        x -= ButtonWidth + 10;
    }
}

void CMsgDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(m_textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

void CMsgDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (const auto result = escapeResult())
            done(*result);
        return;
    }
    CMyDialog::keyPressEvent(event);
}

void CMsgDlg::closeEvent(QCloseEvent* event)
{
    if (const auto result = escapeResult()) {
        setResult(*result);
        event->accept();
        QDialog::done(*result);
        return;
    }
    event->ignore();
}

void CMsgDlg::reject()
{
    if (const auto result = escapeResult())
        done(*result);
}

void CMsgDlg::setNextAnswer(int answer)
{
    g_nextAnswer = answer;
}

QString CMsgDlg::lastText()
{
    return g_lastText;
}

QString CMsgDlg::lastCaption()
{
    return g_lastCaption;
}

int CMsgDlg::run(const QString& text, const QString& caption, int buttonSet, QWidget* parent,
                 const QStringList& captions)
{
    // Recorded before the test answer is checked, so lastText and lastCaption also cover a box
    // that was never shown.
    g_lastText = text;
    g_lastCaption = caption;
    if (g_nextAnswer) {
        const int answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    CMsgDlg dialog(text, caption, buttonSet, parent);
    // At most three replacements are used; an empty one keeps the set's caption, and a caption
    // given to a hidden button stays hidden.
    for (qsizetype i = 0; i < captions.size() && i < 3; ++i) {
        if (!captions.at(i).isEmpty())
            dialog.m_buttons[i]->setText(captions.at(i));
    }
    return dialog.exec();
}

int ShowMessage(int textId, int captionId, int buttonSet, QWidget* parent)
{
    return CMsgDlg::run(uiString(textId), uiString(captionId), buttonSet, parent);
}

int ShowMessageText(const QString& text, const QString& caption, int buttonSet, QWidget* parent)
{
    return CMsgDlg::run(text, caption, buttonSet, parent);
}
