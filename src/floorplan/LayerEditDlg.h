#pragma once

#include "MyDialog.h"
#include "ReferenceItems.h"

#include <QImage>

class CMyImageWnd;
class CMyListCtrl;
class QLineEdit;
class ReferenceLists;

// The form that adds a layer (no record) or modifies one: its name, the icon
// that shows it on its parent's plan with the icon's size (width 16-250,
// height 16-200, as for call buttons), and its picture, picked by a
// double-click on the picture box.
class CLayerEditDlg : public CMyDialog
{
    Q_OBJECT

public:
    static constexpr int NameLimit = LAYER_ITEM::LayerNameCapacity - 1;
    static constexpr int MinWidth = 16;
    static constexpr int MaxWidth = 250;
    static constexpr int MinHeight = 16;
    static constexpr int MaxHeight = 200;

    CLayerEditDlg(const LAYER_ITEM* layer, const ReferenceLists& lists, const QString& layerDir,
                  QWidget* parent = nullptr);

    // The icon list of the layout editor's forms: icon and item number, one
    // row per icon of the process-wide list, with the icon as item data.
    static void fillIconList(CMyListCtrl* list, const ReferenceLists& lists, int nameWidth);
    static const RESOURCE_ITEM* iconOf(const CMyListCtrl* list, int row);
    static void selectIcon(CMyListCtrl* list, qint32 resId);

    // The results, valid after OK.
    QString name() const;
    int iconWidth() const;
    int iconHeight() const;
    qint32 resId() const;
    const QImage& picture() const;
    // Whether the picture was picked here (and must be written as a new file).
    bool picturePicked() const;

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* widthEdit() const { return m_width; }
    QLineEdit* heightEdit() const { return m_height; }
    CMyListCtrl* iconList() const { return m_icons; }
    CMyImageWnd* imageWnd() const { return m_image; }

public slots:
    void accept() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_width;
    QLineEdit* m_height;
    CMyListCtrl* m_icons;
    CMyImageWnd* m_image;
};
