// The application delegate: it ends every running session when the application quits.
#include "AppDelegate.h"
#include "RuntimeTestSupport.h"
#include "TerminalSessionController.h"
#include "TerminalSessionRegistry.h"

#include <QApplication>
#include <QTest>

using namespace RuntimeTest;

class TestAppDelegate : public QObject
{
    Q_OBJECT

private slots:
    void delegateEndsSessionsOnlyWhileTheRegistryLives()
    {
        AppDelegate delegate;
        QVERIFY(!delegate.registry());
        delegate.applicationWillTerminate(); // content never shown: nothing to end
        QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
        QVERIFY(qApp->quitOnLastWindowClosed());

        Sandbox sandbox;
        auto registry = std::make_unique<TerminalSessionRegistry>();
        delegate.setRegistry(registry.get());
        TerminalSessionController *controller = registry->controller(Session::create(QStringLiteral("q"), SessionColor::Blue, QStringLiteral("/"), QString()));
        controller->setApplicationEnvironment(sandbox.environment(sandbox.rawProbe()));
        controller->start();
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(sandbox.file(QStringLiteral("ready"))).isEmpty(), 30000);

        // The quit signal of the application runs the delegate.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QVERIFY(!controller->isAlive());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(sandbox.file(QStringLiteral("input.bin"))).contains('\x03'), 30000);
        QVERIFY(registry->existingController(controller->session().id));

        // The delegate holds the registry weakly.
        registry.reset();
        QVERIFY(!delegate.registry());
        delegate.applicationWillTerminate();
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
