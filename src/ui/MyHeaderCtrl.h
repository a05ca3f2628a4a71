#pragma once

#include <QHeaderView>

// The column header of the owner-drawn lists: a grey-to-white gradient with
// white separators, one-line column texts cut with an ellipsis, 30 pixels
// high. The texts and alignments come from the header data of its model.
class CMyHeaderCtrl : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr int DefaultHeight = 30;

    explicit CMyHeaderCtrl(QWidget* parent = nullptr, int height = DefaultHeight);

    // 0 gives the standard height of the style.
    void setHeaderHeight(int height);
    int headerHeight() const { return m_height; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_height;
};
