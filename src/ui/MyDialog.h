#pragma once

#include "UiTheme.h"

#include <QDialog>

class QDialogButtonBox;

// A frameless dialog that draws its own border, title bar and caption
// buttons from the shared theme. Child widgets go inside clientRect().
class CMyDialog : public QDialog
{
    Q_OBJECT

public:
    enum CaptionButton
    {
        NoButton,
        CloseButton,
        MaximiseButton,
        MinimiseButton
    };

    explicit CMyDialog(QWidget* parent = nullptr);
    ~CMyDialog() override;

    // Which parts of the frame the window has. A window with a caption and a
    // system menu gets a close button, optionally maximise and minimise.
    void setFrameStyle(bool caption, bool systemMenu, bool maximiseBox = false, bool minimiseBox = false,
                       bool sizingBorder = false);
    bool hasCaption() const { return m_caption; }

    // The area inside the frame and the title bar.
    QRect clientRect() const;
    int titleHeight() const; // caption plus top border, 0 without a caption
    int borderWidth() const;

    QRect buttonRect(CaptionButton button) const;
    CaptionButton buttonAt(const QPoint& pos) const;
    CaptionButton hotButton() const { return m_hot; }
    CaptionButton pressedButton() const { return m_pressed; }
    // The image the maximise button shows now: restore while maximised.
    const QImage& maximiseButtonImage() const;
    bool activeLook() const { return m_active; }
    // Keeps the active look even when another window has the focus.
    void setStayActive(bool stay);

    // Every window opens inside the screen it opens on: one larger than the
    // screen's work area shrinks to it (never below its minimum size), and
    // one reaching past an edge moves in.
    void setVisible(bool visible) override;
    // The work area of the screen the window opens on: its parent's screen,
    // or its own.
    QRect screenArea() const;

protected:
    // The OK (default) and Cancel buttons of a form, accepting and rejecting
    // the dialog; the caller places the box.
    QDialogButtonBox* addOkCancel();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Draws border and title bar; subclasses that paint call it first.
    void paintFrame(QPainter& painter);

private:
    void fitToScreen();
    void updateMargins();
    void updateActive();
    void drawButton(QPainter& painter, CaptionButton button) const;
    Qt::Edges edgesAt(const QPoint& pos) const;

    ThemeReference m_theme;
    bool m_caption = true;
    bool m_systemMenu = true;
    bool m_maximiseBox = false;
    bool m_minimiseBox = false;
    bool m_sizingBorder = false;
    bool m_active = false;
    bool m_stayActive = false;
    CaptionButton m_hot = NoButton;
    CaptionButton m_pressed = NoButton;
};
