#pragma once

#include <QImage>
#include <QWidget>

// The picture picker of the icon and layer forms: a grey box that shows the
// picture at its display size, centred, or the prompt "Double click to select
// photo". A double-click opens the file chooser; a picked JPEG or PNG
// becomes the picture, shown at its own size as far as the box allows.
class CMyImageWnd : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MinDisplay = 16;

    explicit CMyImageWnd(QWidget* parent = nullptr);

    // A copy of the picture, shown at width x height as far as the box
    // allows (at least 16 x 16).
    void SetImage(const QImage& image, int width, int height);
    // The picture; null when none was set or picked.
    const QImage& GetImage() const { return m_image; }
    QSize displaySize() const { return m_display; }
    // Sets the display size only, within the box.
    void setDisplaySize(int width, int height);
    // Whether the picture came from a file picked here (not from SetImage).
    bool picked() const { return m_picked; }

    // Loads a picked file; a file that does not decode, or whose picture is
    // larger than the program can load, is refused with a message and the
    // old picture stays. Returns whether the picture changed.
    bool pickFile(const QString& path);

signals:
    // A picture was picked by double-click.
    void picturePicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    QSize m_display{MinDisplay, MinDisplay};
    bool m_picked = false;
};
