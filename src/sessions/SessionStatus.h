#pragma once

#include <QString>

// A session's live activity, computed from its screen and never stored.
enum class SessionStatus { Starting, Working, Idle, AwaitingInput, Terminated };

namespace SessionStatuses {
QString displayName(SessionStatus status);
}
