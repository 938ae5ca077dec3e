#pragma once

#include <QFrame>

#include <optional>

class QLabel;
class SessionStore;

// A bar across the top of the window while the session list cannot be saved: the list is
// kept in memory and saved again on the next change, and the bar goes once a save works.
// It asks for nothing, so the window stays fully usable.
class SaveFailureBanner : public QFrame
{
    Q_OBJECT
public:
    // The store must outlive the banner.
    explicit SaveFailureBanner(SessionStore &store, QWidget *parent = nullptr);

    QString text() const;
    // The message for a save that failed with this errno value.
    static QString message(int error);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void applyColors();

    SessionStore &m_store;
    QLabel *m_label;
    bool m_applyingColors = false;
};
