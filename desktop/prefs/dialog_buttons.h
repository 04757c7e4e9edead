// The OK, Cancel and Help row that ends the Preferences and Groups dialogs.
#pragma once

class QDialog;
class QHBoxLayout;

// OK ("1", the default button) accepts, Cancel ("2") rejects, Help ("9")
// opens the help file at help_topic.
QHBoxLayout* CreateDialogButtons(QDialog* dialog, int help_topic);
