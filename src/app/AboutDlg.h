#pragma once

#include "MyDialog.h"

#include <QImage>

class DataContext;
class QLabel;

// The About box: icon, application name, version and the branding texts.
class CAboutDlg : public CMyDialog
{
    Q_OBJECT

public:
    CAboutDlg(DataContext& context, QWidget* parent = nullptr);

    QLabel* appNameLabel() const { return m_appName; }
    QLabel* copyrightLabel() const { return m_copyright; }
    QLabel* remarkLabel() const { return m_remark; }
    const QImage& icon() const { return m_icon; }
    // Where the icon is drawn: a 48-pixel box at (30, 30) of the client
    // area, shrunk to a smaller picture's own size.
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_icon;
    QLabel* m_appName;
    QLabel* m_copyright;
    QLabel* m_remark;
};
