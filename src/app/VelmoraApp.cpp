#include "VelmoraApp.h"

#include "AppBundle.h"
#include "ContentView.h"
#include "SessionStore.h"
#include "UserDefaults.h"

#include <QDir>

VelmoraApp::VelmoraApp(QObject *parent)
    : QObject(parent),
      m_defaults(std::make_unique<UserDefaults>()),
      m_store(std::make_unique<SessionStore>(*m_defaults))
{
    AppBundle::registerFonts();
}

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
    if (!m_store->sessions().isEmpty())
        return;
    m_store->add(Session::create(QStringLiteral("サンプル"), SessionColor::Blue, QDir::homePath(),
                                 QStringLiteral("claude")));
}
