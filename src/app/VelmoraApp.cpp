#include "VelmoraApp.h"

#include "AppBundle.h"
#include "AppDelegate.h"
#include "ContentView.h"
#include "SessionStore.h"
#include "TerminalSessionRegistry.h"
#include "UserDefaults.h"

#include <QDir>

VelmoraApp::VelmoraApp(QObject *parent)
    : QObject(parent),
      m_defaults(std::make_unique<UserDefaults>()),
      m_store(std::make_unique<SessionStore>(*m_defaults)),
      m_registry(std::make_unique<TerminalSessionRegistry>()),
      m_appDelegate(std::make_unique<AppDelegate>())
{
    AppBundle::registerFonts();
}

// The delegate goes first; the registry then deletes its controllers, whose terminals hang up
// and reap their shells before the process exits.
VelmoraApp::~VelmoraApp() = default;

ContentView *VelmoraApp::openWindow()
{
    auto *window = new ContentView(*m_store);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &ContentView::appeared, this, &VelmoraApp::contentAppeared);
    window->show();
    return window;
}

void VelmoraApp::contentAppeared()
{
    m_appDelegate->setRegistry(m_registry.get());
    if (!m_store->sessions().isEmpty())
        return;
    m_store->add(Session::create(QStringLiteral("サンプル"), SessionColor::Blue, QDir::homePath(),
                                 QStringLiteral("claude")));
}
