#pragma once

#include <QPushButton>

// A push button that shows one colour: a rectangle over the whole button,
// outlined black. A click opens the colour chooser on that colour; a new
// choice is stored and reported by colourPicked().
class CMyColorButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CMyColorButton(QWidget* parent = nullptr);

    // 0x00BBGGRR, as the settings record stores it.
    quint32 colorRef() const { return m_colorRef; }
    void setColorRef(quint32 colorRef);

signals:
    void colourPicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pick();

    quint32 m_colorRef = 0;
};
