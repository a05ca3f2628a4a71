#include "AboutDlg.h"

#include "BuildInfo.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "TextFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(DataContext& context, QWidget* parent) : CMyDialog(parent)
{
    setFrameStyle(true, true);
    // Loaded once here; if it comes back null, paintEvent draws no icon.
    m_icon = context.configStore().LoadConfigImage(QStringLiteral("Icon"));
    setWindowTitle(QStringLiteral("%1 %2").arg(uiString(101), context.appName));

    m_appName = new QLabel(context.appName, this);
    m_appName->setObjectName(QStringLiteral("appNameLabel"));
    QFont bold = m_appName->font();
    bold.setBold(true);
    m_appName->setFont(bold);
    auto* version = new QLabel(
        formatText(uiString(1400), {QStringLiteral(VARNICK_VERSION), QStringLiteral(VARNICK_COMMIT)}), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    m_copyright = new QLabel(dialogString(100, 1175), this);
    m_copyright->setObjectName(QStringLiteral("copyrightLabel"));
    // Empty unless a Remark is configured; word wrap lets a long remark take several lines in the
    // text column.
    m_remark = new QLabel(QString(), this);
    m_remark->setObjectName(QStringLiteral("remarkLabel"));
    m_remark->setWordWrap(true);
    const QString copyright = context.configStore().LoadConfigText(QStringLiteral("CopyRight"));
    if (!copyright.isEmpty())
        m_copyright->setText(copyright);
    const QString remark = context.configStore().LoadConfigText(QStringLiteral("Remark"));
    if (!remark.isEmpty())
        m_remark->setText(remark);

    auto* texts = new QVBoxLayout();
    texts->addWidget(m_appName);
    texts->addWidget(version);
    texts->addWidget(m_copyright);
    texts->addWidget(m_remark);
    auto* ok = new QPushButton(uiString(106), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout();
    row->addSpacing(90); // the icon is painted in this margin
    row->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    // No left margin because the row's 90-pixel spacing already supplies it and holds the icon.
    layout->setContentsMargins(0, 20, 20, 16);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setMinimumSize(420, 200);
}

QRect CAboutDlg::iconRect() const
{
    const QRect client = clientRect();
    // A 128x128 picture gets a 48x48 box and is scaled into it; a 32x16 picture keeps 32x16.
    const int w = std::min(48, m_icon.width());
    const int h = std::min(48, m_icon.height());
    return {client.left() + 30, client.top() + 30, w, h};
}

void CAboutDlg::paintEvent(QPaintEvent* event)
{
    // The base dialog paints first, so the icon lies on top of its frame.
    CMyDialog::paintEvent(event);
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    // Smooth scaling matters because drawImage scales any picture larger than 48 pixels down to
    // iconRect.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(iconRect(), m_icon);
}
