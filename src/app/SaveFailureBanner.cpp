/*
 * Shows the store's current save error as a tinted bar and hides it when there is none. The
 * store's saveErrorChanged signal leads to refresh(), which sets the text and the visibility,
 * while palette changes lead to applyColors(). The constructor runs both once, so an error that
 * already exists when the banner is made is shown as well.
 */
#include "SaveFailureBanner.h"

#include "Palette.h"
#include "SessionStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <cerrno>
#include <cstring>

SaveFailureBanner::SaveFailureBanner(SessionStore &store, QWidget *parent)
    : QFrame(parent), m_store(store), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("saveFailureBanner"));
    setAutoFillBackground(true);
    // The message can include text from the system, so nothing in it is to be read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->addWidget(m_label, 1);
    connect(&m_store, &SessionStore::saveErrorChanged, this, &SaveFailureBanner::refresh);
    applyColors();
    refresh();
}

QString SaveFailureBanner::text() const
{
    return m_label->text();
}

QString SaveFailureBanner::message(int error)
{
    QString reason;
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    // Guarded because EDQUOT is not defined on every platform; a used-up quota reads the same as a
    // full disk.
    case EDQUOT:
#endif
        reason = QStringLiteral("ディスクの空き容量が足りません");
        break;
    case EROFS:
        reason = QStringLiteral("保存先が読み取り専用です");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("保存先に書き込む権限がありません");
        break;
    default:
        // Other errors carry the system's own text, which strerror gives in the local 8-bit
        // encoding.
        reason = QStringLiteral("書き込みに失敗しました (") + QString::fromLocal8Bit(std::strerror(error))
                 + QLatin1Char(')');
        break;
    }
    return QStringLiteral("セッション一覧を保存できませんでした: ") + reason
           + QStringLiteral("。一覧はこのまま保持され、次の変更のときにもう一度保存します。");
}

void SaveFailureBanner::refresh()
{
    const std::optional<int> error = m_store.saveError();
    // When the error clears, the old text and tooltip stay in place and the bar is merely hidden.
    if (error) {
        m_label->setText(message(*error));
        setToolTip(m_store.storageLocation());
    }
    setVisible(error.has_value());
}

void SaveFailureBanner::applyColors()
{
    // A warm tint of the window colour, with the window's own text on it. Only the
    // background is fixed here; the rest keeps following the window's palette.
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    // Taken from the parent, since this widget's own window colour is already tinted and would
    // grow stronger with each palette change.
    const QColor window = around.color(QPalette::Window);
    const bool dark = window.lightness() < 128;
    const QColor tint = Palette::color(Palette::Named::Orange, dark);
    const float a = dark ? 0.30f : 0.22f;
    QPalette bar;
    // Each channel moves the fraction a of the way to the tint: with a = 0.22, a window channel of
    // 1.0 and a tint of 0.5 give 0.89.
    bar.setColor(QPalette::Window, QColor::fromRgbF(window.redF() + (tint.redF() - window.redF()) * a,
                                                    window.greenF() + (tint.greenF() - window.greenF()) * a,
                                                    window.blueF() + (tint.blueF() - window.blueF()) * a));
    setPalette(bar);
}

void SaveFailureBanner::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // setPalette() in applyColors() sends another PaletteChange to this widget before it returns;
    // the flag stops that from recursing.
    if (event->type() == QEvent::PaletteChange && !m_applyingColors) {
        m_applyingColors = true;
        applyColors();
        m_applyingColors = false;
    }
}
