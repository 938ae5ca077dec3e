// The sidebar rows in every state and both appearances: the fill painted beneath a row and
// the colours of its title, directory, badge and dot are read at paint time from one state,
// and every part stands out from the fill (title 4.5:1, the rest 3:1).
#include "AppFixture.h"

#include "ElidedLabel.h"
#include "ObservedStatusBadge.h"
#include "Palette.h"
#include "SessionListView.h"
#include "SessionRowView.h"
#include "SidebarView.h"
#include "StatusBadge.h"
#include "SwatchDot.h"
#include "TerminalSessionController.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using SidebarStyle::RowState;

Q_DECLARE_METATYPE(RowState)

namespace {

// A pixel of the image close to the colour inside the rectangle: the solid glyphs of the
// title show their colour unblended.
bool painted(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 10)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - colour.red()) <= tolerance && qAbs(p.green() - colour.green()) <= tolerance
                && qAbs(p.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

} // namespace

class TestRowColors : public QObject
{
    Q_OBJECT

    struct Window
    {
        TerminalSessionRegistry registry;
        QTemporaryDir dir;
        UserDefaults defaults{dir.filePath(QStringLiteral("d.conf"))};
        SessionStore store{defaults};
        WindowState state;
        QWidget top;
        QLineEdit *elsewhere = new QLineEdit(&top);
        SidebarView *sidebar = nullptr;
        QList<Session> sessions;

        Window()
        {
            WindowFixture::useQuietShell();
            // Solid squares: their inner pixels carry the text colour itself.
            for (const QString &title : {QStringLiteral("■■■■ one"), QStringLiteral("■■■■ two")}) {
                Session s = Session::create(title, SessionColor::Blue, QStringLiteral("/■■■■/dir"), QString());
                store.add(s);
                sessions.append(s);
            }
            registry.controller(sessions[0])->setStatus(SessionStatus::Working);
            registry.controller(sessions[1])->setStatus(SessionStatus::Working);
            sidebar = new SidebarView(store, registry, state, &top);
            auto *layout = new QVBoxLayout(&top);
            layout->addWidget(elsewhere);
            layout->addWidget(sidebar);
            top.resize(260, 400);
            state.setSelection(sessions[0].id);
        }
    };

    // Puts the first row into a state: selected with or without the list's keyboard, or
    // unselected (the second is selected) with or without the pointer over it.
    static void enter(Window &w, RowState state)
    {
        SessionListView *list = w.sidebar->listView();
        const bool selected = state == RowState::SelectedActive || state == RowState::SelectedInactive;
        w.state.setSelection(w.sessions[selected ? 0 : 1].id);
        if (state == RowState::SelectedActive)
            list->setFocus();
        else
            w.elsewhere->setFocus();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        QTest::mouseMove(list->viewport(), state == RowState::Hover ? first.center() : QPoint(first.center().x(), list->viewport()->height() - 2));
    }

private slots:
    void initTestCase() { qRegisterMetaType<RowState>(); }

    void rows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<RowState>("state");
        for (bool dark : {false, true}) {
            const char *look = dark ? "dark" : "light";
            QTest::newRow(qPrintable(QStringLiteral("%1, selected, list focused").arg(QLatin1String(look)))) << dark << RowState::SelectedActive;
            QTest::newRow(qPrintable(QStringLiteral("%1, selected, focus elsewhere").arg(QLatin1String(look)))) << dark << RowState::SelectedInactive;
            QTest::newRow(qPrintable(QStringLiteral("%1, under the pointer").arg(QLatin1String(look)))) << dark << RowState::Hover;
            QTest::newRow(qPrintable(QStringLiteral("%1, plain").arg(QLatin1String(look)))) << dark << RowState::Plain;
        }
    }

    void rows()
    {
        QFETCH(bool, dark);
        QFETCH(RowState, state);
        QApplication::setPalette(dark ? AppearanceSetting::darkPalette() : AppearanceSetting::lightPalette());
        Window w;
        w.top.show();
        w.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        enter(w, state);

        SessionListView *list = w.sidebar->listView();
        SessionRowView *row = w.sidebar->rowAt(0);
        QTRY_COMPARE(list->rowState(list->model()->index(0, 0)), state);
        QCOMPARE(row->rowState(), state);
        QApplication::processEvents();
        const QImage image = list->viewport()->grab().toImage();
        const QRect cell = list->visualRect(list->model()->index(0, 0));
        const SidebarStyle::RowColors c = row->colors();

        // The fill that is painted is the one the row's text was chosen for.
        const QColor fill = image.pixelColor(cell.left() + 9, cell.center().y());
        QVERIFY2(Palette::contrastRatio(fill, c.fill) < 1.05,
                 qPrintable(fill.name() + QStringLiteral(" painted, ") + c.fill.name() + QStringLiteral(" expected")));
        QVERIFY2(Palette::contrastRatio(c.title, c.fill) >= 4.5, qPrintable(QString::number(Palette::contrastRatio(c.title, c.fill))));
        QVERIFY2(Palette::contrastRatio(c.directory, c.fill) >= 3.0, qPrintable(QString::number(Palette::contrastRatio(c.directory, c.fill))));
        QVERIFY(painted(image, row->titleLabel()->geometry().translated(row->pos()), c.title));
        QVERIFY(painted(image, row->directoryLabel()->geometry().translated(row->pos()), c.directory, 16));

        // Every status's badge and every label colour's dot stand out on this fill.
        StatusBadge *badge = row->badge()->badge();
        for (SessionStatus status : {SessionStatus::Starting, SessionStatus::Working, SessionStatus::Idle,
                                     SessionStatus::AwaitingInput, SessionStatus::Terminated}) {
            badge->setStatus(status);
            const double symbol = Palette::contrastRatio(badge->symbolColor(), badge->discColor());
            QVERIFY2(symbol >= 3.0, qPrintable(SessionStatuses::displayName(status) + QLatin1Char(' ') + QString::number(symbol)));
            // On a saturated fill the badge sits on a backing with a ring that shows.
            if (state == RowState::SelectedActive)
                QVERIFY(Palette::contrastRatio(c.ring, c.fill) >= 3.0);
        }
        for (SessionColor colour : {SessionColor::Blue, SessionColor::Green, SessionColor::Orange, SessionColor::Red,
                                    SessionColor::Pink, SessionColor::Purple, SessionColor::Yellow}) {
            row->dot()->setColor(colour);
            QApplication::processEvents();
            row->repaint();
            const QColor dot = row->dot()->paintedColor();
            const QColor ring = row->dot()->ring();
            const bool standsOut = Palette::contrastRatio(dot, c.fill) >= 3.0
                                   || (ring.isValid() && Palette::contrastRatio(ring, c.fill) >= 3.0);
            QVERIFY2(standsOut, qPrintable(SessionColors::displayName(colour)));
        }
        QApplication::setPalette(QPalette());
    }

    void leavingTheListRepaintsTheRowAsInactive()
    {
        // The fault this guards: the fill went grey while the text stayed white.
        QApplication::setPalette(AppearanceSetting::lightPalette());
        Window w;
        w.top.show();
        w.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.top));
        enter(w, RowState::SelectedActive);
        SessionRowView *row = w.sidebar->rowAt(0);
        QTRY_COMPARE(row->titleLabel()->textColor(), std::optional<QColor>(row->colors().title));
        const QColor activeTitle = row->colors().title;
        w.elsewhere->setFocus();
        QTRY_COMPARE(row->rowState(), RowState::SelectedInactive);
        QTRY_VERIFY(row->titleLabel()->textColor() != std::optional<QColor>(activeTitle));
        QCOMPARE(row->titleLabel()->textColor(), std::optional<QColor>(row->colors().title));
        QApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(TestRowColors)
#include "tst_rowcolors.moc"
