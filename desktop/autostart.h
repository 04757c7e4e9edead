// Starting Quillet with the user's desktop session, by the XDG autostart
// rules: an entry named quillet.desktop in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when the variable is unset or not absolute). Off
// unless the user turns it on; turning it off removes the entry.
#pragma once

#include <QString>

namespace autostart {

QString EntryPath();
// An entry of ours that is not hidden.
bool Enabled();
// False, with the reason in *error, when the entry could not be written or removed.
bool SetEnabled(bool on, QString* error);

}  // namespace autostart
