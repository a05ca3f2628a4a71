#pragma once

#include "UiTheme.h"

#include <QAbstractScrollArea>

#include <functional>
#include <memory>
#include <vector>

// One entry of a button list.
struct BUTTONLIST_ITEM
{
    int index = 0;
    quint8 flag = 0;
    qint32 data = 0;
    void* extra = nullptr;
    QString text;
    QRect rect;
};

// A vertical list of selectable text items, 50 pixels each (the page list of
// the settings window). The owner is asked before the selection changes and
// told about every deletion.
class CMyButtonList : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int ItemHeight = 50;

    struct Notification
    {
        enum Code
        {
            SelectionWanted = 1,
            ItemDeleted = 2
        };
        CMyButtonList* sender;
        int controlId;
        Code code;
        int index;
        qint32 data;
        void* extra;
    };
    // Answers a notification; for SelectionWanted a non-zero answer keeps
    // the current selection.
    using Handler = std::function<int(const Notification&)>;

    explicit CMyButtonList(int controlId, QWidget* parent = nullptr);
    ~CMyButtonList() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Adds an item whose text is a string number; returns its index.
    int addItem(int textId, qint32 itemData, void* extra = nullptr, quint8 flag = 0);
    int addItemText(const QString& text, qint32 itemData, void* extra = nullptr, quint8 flag = 0);
    void selectItem(int index);
    bool deleteItem(int index);
    void deleteAll();

    int count() const { return static_cast<int>(m_items.size()); }
    const BUTTONLIST_ITEM* item(int index) const;
    int selectedIndex() const;
    int hotIndex() const;
    int scrollPosition() const;
    int itemAt(const QPoint& viewportPos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Up, Down, Page Up, Page Down, Home and End move the selection (asking
    // the owner as a click does).
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int notify(Notification::Code code, const BUTTONLIST_ITEM& item);
    void trySelect(BUTTONLIST_ITEM* item);
    void updateScrollRange();
    void layoutItems();

    ThemeReference m_theme;
    int m_controlId;
    Handler m_handler;
    std::vector<std::unique_ptr<BUTTONLIST_ITEM>> m_items;
    BUTTONLIST_ITEM* m_selected = nullptr;
    BUTTONLIST_ITEM* m_hot = nullptr;
};
