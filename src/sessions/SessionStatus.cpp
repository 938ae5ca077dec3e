/*
 * Maps a session's activity to the Japanese word shown for it.
 */
#include "SessionStatus.h"

namespace SessionStatuses {

QString displayName(SessionStatus status)
{
    switch (status) {
    case SessionStatus::Starting:      return QStringLiteral("起動中");
    case SessionStatus::Working:       return QStringLiteral("実行中");
    case SessionStatus::Idle:          return QStringLiteral("アイドル");
    case SessionStatus::AwaitingInput: return QStringLiteral("入力待ち");
    case SessionStatus::Terminated:    return QStringLiteral("終了");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new one is left out.
    return {};
}

} // namespace SessionStatuses
