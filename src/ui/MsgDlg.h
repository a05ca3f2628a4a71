#pragma once

#include "MyDialog.h"

#include <optional>

class QPushButton;

// The program's message box: a skinned dialog with a word-wrapped text and
// up to three buttons. Button sets and results use the common numbering.
class CMsgDlg : public CMyDialog
{
    Q_OBJECT

public:
    enum ButtonSet
    {
        MB_OK = 0,
        MB_OKCANCEL,
        MB_ABORTRETRYIGNORE,
        MB_YESNOCANCEL,
        MB_YESNO,
        MB_RETRYCANCEL
    };
    enum Result
    {
        IDOK = 1,
        IDCANCEL,
        IDABORT,
        IDRETRY,
        IDIGNORE,
        IDYES,
        IDNO
    };
    static constexpr int ButtonWidth = 88;
    static constexpr int ButtonHeight = 30;

    CMsgDlg(const QString& text, const QString& caption, int buttonSet, QWidget* parent = nullptr);

    // Buttons 1004, 1005 and 1006; hidden when the set does not use them.
    QPushButton* button(int control) const;
    QRect textRect() const { return m_textRect; }
    int buttonSet() const { return m_set; }
    // What Escape or the close box answer: Cancel for sets with a cancel
    // choice, nothing otherwise.
    std::optional<int> escapeResult() const;

    // Test hook: the next message box answers this without being shown.
    static void setNextAnswer(int answer);
    // The text and caption of the last message box, shown or answered.
    static QString lastText();
    static QString lastCaption();

    // Runs a message box modally (or answers from the test hook). Texts in
    // `captions` replace the set's button captions, left to right.
    static int run(const QString& text, const QString& caption, int buttonSet, QWidget* parent,
                   const QStringList& captions = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void layoutContents();
    int resultOf(int control) const;

    QString m_text;
    int m_set;
    QRect m_textRect;
    QPushButton* m_buttons[3];
};

// Message box with texts from the string table; returns the result.
int ShowMessage(int textId, int captionId, int buttonSet, QWidget* parent = nullptr);
int ShowMessageText(const QString& text, const QString& caption, int buttonSet, QWidget* parent = nullptr);
