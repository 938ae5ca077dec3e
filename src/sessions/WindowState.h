#pragma once

#include "Session.h"

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QUuid>

#include <optional>

// One main window's own state, lent to the sidebar, the grid and the sheets. Every setter
// emits its change signal on every assignment, also when the value is equal.
class WindowState : public QObject
{
    Q_OBJECT
public:
    using PaneFrames = QHash<QUuid, QRectF>;

    explicit WindowState(QObject *parent = nullptr) : QObject(parent) {}

    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid> &selection)
    {
        m_selection = selection;
        emit selectionChanged();
    }

    bool isTileMode() const { return m_isTileMode; }
    void setTileMode(bool on)
    {
        m_isTileMode = on;
        emit tileModeChanged();
    }

    bool showingNewSheet() const { return m_showingNewSheet; }
    void setShowingNewSheet(bool showing)
    {
        m_showingNewSheet = showing;
        emit showingNewSheetChanged();
    }

    std::optional<Session> editingSession() const { return m_editingSession; }
    void setEditingSession(const std::optional<Session> &session)
    {
        m_editingSession = session;
        emit editingSessionChanged();
    }

    // Frames of the tiles in the main window's central widget coordinates.
    const PaneFrames &paneFrames() const { return m_paneFrames; }
    void setPaneFrames(const PaneFrames &frames)
    {
        m_paneFrames = frames;
        emit paneFramesChanged();
    }

signals:
    void selectionChanged();
    void tileModeChanged();
    void showingNewSheetChanged();
    void editingSessionChanged();
    void paneFramesChanged();

private:
    std::optional<QUuid> m_selection;
    bool m_isTileMode = false;
    bool m_showingNewSheet = false;
    std::optional<Session> m_editingSession;
    PaneFrames m_paneFrames;
};
