// The appearance choice: reading the stored string, the toggle's cycle, what it stores and
// the palette the application gets.
#include "AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QTest>

// Lets the enum be stored in a QVariant, which the test table's columns and QFETCH rely on.
Q_DECLARE_METATYPE(AppearanceMode)

class TestAppearance : public QObject
{
    Q_OBJECT

    static bool paletteIsDark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

private slots:
    // Each row pairs a stored string with what is derived from it. The last two columns are the
    // toggle's next value while the system palette is light and while it is dark.
    void modes_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<AppearanceMode>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("nextWhenLight");
        QTest::addColumn<QString>("nextWhenDark");
        // Leaving the system choice goes to the opposite of what is on screen, so the first press
        // makes a visible change.
        QTest::newRow("system") << "system" << AppearanceMode::System << "システムに合わせる"
                                << "circle.lefthalf.filled" << "dark" << "light";
        // From an explicit choice the next one is its opposite, whatever the system palette is.
        QTest::newRow("light") << "light" << AppearanceMode::Light << "ライト" << "sun.max.fill"
                               << "dark" << "dark";
        QTest::newRow("dark") << "dark" << AppearanceMode::Dark << "ダーク" << "moon.fill"
                              << "light" << "light";
        // Matching is case-sensitive: an unknown spelling falls back to system, just as the empty
        // string does.
        QTest::newRow("capital Dark") << "Dark" << AppearanceMode::System << "システムに合わせる"
                                      << "circle.lefthalf.filled" << "dark" << "light";
        QTest::newRow("empty") << "" << AppearanceMode::System << "システムに合わせる"
                               << "circle.lefthalf.filled" << "dark" << "light";
    }

    void modes()
    {
        QFETCH(QString, raw);
        QFETCH(AppearanceMode, mode);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(QString, nextWhenLight);
        QFETCH(QString, nextWhenDark);
        QCOMPARE(AppearanceModes::fromRawValue(raw), mode);
        QCOMPARE(AppearanceModes::label(mode), label);
        QCOMPARE(Symbols::name(AppearanceModes::symbol(mode)), symbol);
        QCOMPARE(AppearanceModes::toolTip(mode), QStringLiteral("外観を切り替える: 現在 ") + label);
        QCOMPARE(AppearanceModes::rawValue(AppearanceModes::nextAppearance(raw, false)), nextWhenLight);
        QCOMPARE(AppearanceModes::rawValue(AppearanceModes::nextAppearance(raw, true)), nextWhenDark);
    }

    void toggleStoresAlternatesAndRecolours()
    {
        WindowFixture f;
        // Absent key: system, following the platform palette taken at start.
        QCOMPARE(f.appearance.raw(), QStringLiteral("system"));
        ContentView &w = f.open();
        QAction *toggle = w.appearanceAction();
        QCOMPARE(toggle->text(), QStringLiteral("システムに合わせる"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("外観を切り替える: 現在 システムに合わせる"));
        QVERIFY(toggle->isEnabled());

        // The platform may start light or dark, so the expected first step is worked out from the
        // palette instead of being fixed.
        const bool systemDark = paletteIsDark();
        toggle->trigger();
        const QString first = systemDark ? QStringLiteral("light") : QStringLiteral("dark");
        QCOMPARE(f.appearance.raw(), first);
        QCOMPARE(paletteIsDark(), !systemDark);
        QCOMPARE(toggle->text(), AppearanceModes::label(AppearanceModes::fromRawValue(first)));

        // Stored on disk at once, and never "system" again.
        QStringList seen;
        // Each round reads the file through a fresh UserDefaults before triggering, so it sees
        // what the previous press stored. The first entry is therefore the result of the press
        // above, and the result of the last press is not read.
        for (int i = 0; i < 4; ++i) {
            UserDefaults reread(f.defaults.fileName());
            // The dereference needs the key to be present; the first press has stored it.
            seen << *reread.string(QLatin1String(AppearanceModes::settingKey));
            toggle->trigger();
        }
        const QStringList darkFirst{"dark", "light", "dark", "light"};
        const QStringList lightFirst{"light", "dark", "light", "dark"};
        QCOMPARE(seen, first == QLatin1String("dark") ? darkFirst : lightFirst);

        // These changes bypass the action, which still has to follow the setting with its text and
        // icon.
        f.appearance.setRaw(QStringLiteral("dark"));
        QVERIFY(paletteIsDark());
        QCOMPARE(toggle->text(), QStringLiteral("ダーク"));
        QCOMPARE(toggle->icon().name(), QStringLiteral("moon.fill"));
        f.appearance.setRaw(QStringLiteral("light"));
        QVERIFY(!paletteIsDark());
        f.appearance.setRaw(QStringLiteral("nonsense"));
        // An unknown string means system here too. The colour is compared with the kept platform
        // palette, since that may be either light or dark.
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 f.appearance.systemPalette().color(QPalette::Window));
        QCOMPARE(toggle->text(), QStringLiteral("システムに合わせる"));
    }

    void storedChoiceIsAppliedAtStart()
    {
        // The first UserDefaults is gone before the second opens the same file, so the choice has
        // to come from disk.
        QTemporaryDir dir;
        {
            UserDefaults d(dir.filePath(QStringLiteral("a.conf")));
            d.setValue(QLatin1String(AppearanceModes::settingKey), QStringLiteral("dark"));
        }
        UserDefaults d(dir.filePath(QStringLiteral("a.conf")));
        // Constructing the setting is enough to recolour the application; no window is involved.
        AppearanceSetting setting(d);
        QCOMPARE(setting.mode(), AppearanceMode::Dark);
        QVERIFY(paletteIsDark());
        // The palette belongs to the whole process, so the dark one would otherwise outlast this
        // test.
        setting.setRaw(QStringLiteral("system"));
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
