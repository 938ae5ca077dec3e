// Widgets that put down the pixels of their last paint (KeptPaint) paint exactly what painting
// them anew paints: a window of kept widgets is taken through changes of text, colour, status,
// palette, font, enabled, size, place and of what lies beneath them, and after each change
// it is compared pixel by pixel with a window built fresh in the same state, in both formats
// of a backing store; the kept pixels are seen to be used where nothing changed.
#include "ElidedLabel.h"
#include "KeptPaint.h"
#include "StatusBadge.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

struct Look
{
    QString title = QStringLiteral("セッション one: a title long enough to elide");
    QColor titleColour;
    SessionStatus status = SessionStatus::Idle;
    QColor backdrop = QColor(30, 32, 36);
    bool enabled = true;
    int titleWidth = 180;
    QPoint labelAt = QPoint(10, 40);
    int fontSize = 13;
    QString labelText = QStringLiteral("Velmora v1.0");
};

// A window beneath that paints a gradient, so that a widget moved sees other pixels there.
class Backdrop : public QWidget
{
public:
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, colour);
        g.setColorAt(1, colour.lighter(160));
        p.fillRect(rect(), g);
    }
};

struct Window
{
    Backdrop window;
    ElidedLabel *title = new ElidedLabel(&window);
    StatusBadge *badge = new StatusBadge(SessionStatus::Idle, 16, &window);
    QLabel *label = new QLabel(&window);
    QFrame *line = new QFrame(&window);

    Window()
    {
        window.resize(320, 120);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        KeptPaint::keepLabel(label);
        KeptPaint::keepFrame(line);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setGeometry(0, 90, 320, 3);
        badge->setGeometry(280, 12, 16, 16);
        title->setElideMode(Qt::ElideRight);
        window.show();
    }

    void apply(const Look &look)
    {
        window.colour = look.backdrop;
        QFont font = window.font();
        font.setPixelSize(look.fontSize);
        window.setFont(font);
        title->setText(look.title);
        title->setTextColor(look.titleColour.isValid() ? std::optional<QColor>(look.titleColour) : std::nullopt);
        title->setGeometry(8, 8, look.titleWidth, 24);
        badge->setStatus(look.status);
        label->setText(look.labelText);
        label->setGeometry(QRect(look.labelAt, QSize(150, 30)));
        window.setEnabled(look.enabled);
    }

    QImage shot(QImage::Format format)
    {
        QImage image(window.size(), format);
        image.fill(Qt::magenta);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return image;
    }
};

} // namespace

class KeptPaintTest : public QObject
{
    Q_OBJECT

private slots:
    void keptPixelsAreThePaintsPixels_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    }

    void keptPixelsAreThePaintsPixels()
    {
        QFETCH(int, format);
        const auto imageFormat = QImage::Format(format);
        // Each step changes one thing from the step before.
        QList<QPair<const char *, std::function<void(Look &)>>> steps = {
            {"first", [](Look &) {}},
            {"again", [](Look &) {}},
            {"title text", [](Look &l) { l.title = QStringLiteral("another title"); }},
            {"title colour", [](Look &l) { l.titleColour = QColor(200, 80, 40); }},
            {"title narrower", [](Look &l) { l.titleWidth = 60; }},
            {"status", [](Look &l) { l.status = SessionStatus::Terminated; }},
            {"backdrop", [](Look &l) { l.backdrop = QColor(230, 230, 225); }},
            {"label moved", [](Look &l) { l.labelAt = QPoint(40, 50); }},
            {"label text", [](Look &l) { l.labelText = QStringLiteral("v2"); }},
            {"font", [](Look &l) { l.fontSize = 16; }},
            {"disabled", [](Look &l) { l.enabled = false; }},
            {"enabled again", [](Look &l) { l.enabled = true; }},
            {"unchanged at the end", [](Look &) {}},
        };
        Window kept;
        Look look;
        for (const auto &[name, change] : steps) {
            change(look);
            kept.apply(look);
            const int reusedBefore = KeptPaint::reusedByAll();
            const QImage shown = kept.shot(imageFormat);
            const int reused = KeptPaint::reusedByAll() - reusedBefore;
            Window fresh;
            fresh.apply(look);
            const QImage expected = fresh.shot(imageFormat);
            QVERIFY2(shown == expected, name);
            if (QByteArray(name) == "again" || QByteArray(name) == "unchanged at the end")
                QVERIFY2(reused >= 4, qPrintable(QString::number(reused))); // the title, badge, label, line
        }
    }

    void aPartOfTheWidgetIsPaintedAnew()
    {
        // A paint of part of a widget is not served from what was kept, nor kept.
        Window window;
        Look look;
        window.apply(look);
        window.shot(QImage::Format_RGB32);
        const int before = KeptPaint::reusedByAll();
        QImage image(window.window.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        window.window.render(&image, QPoint(), QRegion(10, 10, 40, 10));
        QCOMPARE(KeptPaint::reusedByAll(), before);
        Window fresh;
        fresh.apply(look);
        QImage expected(fresh.window.size(), QImage::Format_RGB32);
        expected.fill(Qt::magenta);
        fresh.window.render(&expected, QPoint(), QRegion(10, 10, 40, 10));
        QVERIFY(image == expected);
    }
};

QTEST_MAIN(KeptPaintTest)
#include "tst_keptpaint.moc"
