#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A borderless image button with a transparent background: the image of
// the current state (normal, hot, disabled; checked buttons may have their
// own pair), and the text beside it or, on wide face images, over it.
class CMyButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CMyButton(QWidget* parent = nullptr);

    // Resource numbers of the three images; 0 leaves a state without one
    // (the normal image stands in).
    void setImages(int normal, int hot, int disabled = 0);
    void setCheckedImages(int normal, int hot = 0);
    void setTextColor(const QColor& colour);
    void setHotTextColor(const QColor& colour);
    void setCheckedTextColor(const QColor& colour);
    // Draws the text centred over the image instead of to its right.
    void setTextOverImage(bool over);

    bool isHot() const { return m_hot; }
    // The image the button shows in its current state.
    const QImage& currentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage m_normal;
    QImage m_hotImage;
    QImage m_disabled;
    QImage m_checkedNormal;
    QImage m_checkedHot;
    QColor m_textColor{Qt::black};
    QColor m_hotTextColor;
    QColor m_checkedTextColor;
    bool m_textOver = false;
    bool m_hot = false;
};
