#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

// The look shared by skinned dialogs, button lists and trees. One instance
// lives while anything holds a reference to it; the next access after the
// last reference is gone starts again from the defaults.
struct UI_THEME
{
    QColor activeCaption{103, 171, 220};
    QColor activeCaptionText{255, 255, 255};
    QColor inactiveCaption{210, 210, 210};
    QColor inactiveCaptionText{120, 120, 120};
    QColor window{50, 160, 180};
    QColor activeBorder{103, 171, 220};
    QColor inactiveBorder{210, 210, 210};
    QFont captionFont;
    QFont listFont;
    int captionHeight = 48;
    int borderWidth = 1;
    int comboItemHeight = 25;
    int treeItemHeight = 28;
    QColor treeBackground{240, 243, 248};
    QColor treeText{120, 120, 120};
    QColor treeHotEdge{154, 205, 235};
    QColor treeHotMiddle{148, 201, 230};
    QColor treeHotText{210, 210, 210};
    QColor treeSelectionEdge{117, 186, 227};
    QColor treeSelectionMiddle{120, 190, 230};
    QColor treeSelectionText{220, 220, 220};
    // Caption buttons: four 20-pixel rows (normal, hot, pressed, unused).
    QImage closeImage;
    QImage maximiseImage;
    QImage restoreImage;
    QImage minimiseImage;
    QImage collapsedGlyph;
    QImage expandedGlyph;

    // The shared instance, made with the defaults when there is none.
    static UI_THEME& instance();
    static void addRef();
    static void release();
    static int refCount();

    // The face a language pack names for captions and lists; the sizes stay.
    void setFontFace(const QString& face);

    // A border colour of -1 (an invalid QColor) takes the caption colour.
    void setColours(const QColor& activeCaptionColour, const QColor& activeText,
                    const QColor& inactiveCaptionColour, const QColor& inactiveText,
                    const QColor& windowColour, const QColor& activeBorderColour = {},
                    const QColor& inactiveBorderColour = {});
};

// Holds a reference to the theme for its lifetime.
class ThemeReference
{
public:
    ThemeReference() { UI_THEME::addRef(); }
    ~ThemeReference() { UI_THEME::release(); }
    ThemeReference(const ThemeReference&) = delete;
    ThemeReference& operator=(const ThemeReference&) = delete;
    UI_THEME& operator*() const { return UI_THEME::instance(); }
    UI_THEME* operator->() const { return &UI_THEME::instance(); }
};
