/*
 * Keeps one process-wide theme behind a reference count. instance() creates it from the defaults,
 * with the system fixed font and the artwork images, whenever none exists. addRef makes sure the
 * theme exists and counts a holder. release destroys it when the count falls to zero, so later
 * access starts again from the defaults.
 */
#include "UiTheme.h"

#include "Artwork.h"

#include <QFontDatabase>

#include <atomic>
#include <memory>

namespace {

std::unique_ptr<UI_THEME> g_theme;
std::atomic<int> g_refs{0};

std::unique_ptr<UI_THEME> makeDefaultTheme()
{
    auto theme = std::make_unique<UI_THEME>();
    theme->captionFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    theme->listFont = theme->captionFont;
    theme->closeImage = Artwork::png(131);
    theme->maximiseImage = Artwork::png(132);
    theme->minimiseImage = Artwork::png(133);
    theme->restoreImage = Artwork::png(134);
    theme->collapsedGlyph = Artwork::png(146);
    theme->expandedGlyph = Artwork::png(147);
    return theme;
}

} // namespace

UI_THEME& UI_THEME::instance()
{
    // instance() alone adds no reference; a theme made here lasts until a release brings the count
    // to zero.
    if (!g_theme)
        g_theme = makeDefaultTheme();
    return *g_theme;
}

void UI_THEME::addRef()
{
    instance();
    ++g_refs;
}

void UI_THEME::release()
{
    // When the last holder lets go, colours and the font face set on the theme are lost with it.
    if (--g_refs == 0)
        g_theme.reset();
}

int UI_THEME::refCount()
{
    return g_refs;
}

void UI_THEME::setColours(const QColor& activeCaptionColour, const QColor& activeText,
                          const QColor& inactiveCaptionColour, const QColor& inactiveText,
                          const QColor& windowColour, const QColor& activeBorderColour,
                          const QColor& inactiveBorderColour)
{
    activeCaption = activeCaptionColour;
    activeCaptionText = activeText;
    inactiveCaption = inactiveCaptionColour;
    inactiveCaptionText = inactiveText;
    window = windowColour;
    // An invalid border colour falls back to the caption colour passed in the same call.
    activeBorder = activeBorderColour.isValid() ? activeBorderColour : activeCaptionColour;
    inactiveBorder = inactiveBorderColour.isValid() ? inactiveBorderColour : inactiveCaptionColour;
}

void UI_THEME::setFontFace(const QString& face)
{
    // Only the family changes; point sizes stay as they were.
    captionFont.setFamilies({face});
    listFont.setFamilies({face});
}
