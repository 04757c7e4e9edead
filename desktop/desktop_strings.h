// The desktop's own texts, as its users know them (with their spelling mended).
#pragma once

namespace text {
// Start-up and single instance.
constexpr char kAdminRunning[] =
    "Unable to run when the Quillet administrative application is running.  Terminate Quillet Administrative "
    "application before running.";
constexpr char kAlreadyRunning[] = "Note is already running.";
constexpr char kNoEngine[] =
    "Unable to get COM Interface for messaging.  Please check if the file \"QUILLCORE.DLL\" is installed, if you "
    "continue to have problems please reinstall.";
// These texts keep two spaces after each full stop, as their users have always seen them.
constexpr char kNetworkInitFailed[] =
    "Error during initialization of network.  Please check with administrator or your documentation for "
    "troubleshooting tips.";
constexpr char kLoginError2005[] = "An error occurred when trying to login to Quillet server.";
constexpr char kLoginServerNotFound[] =
    "Quillet server not found.  Check with your Network Administrator and verify that the server name in "
    "Preferences->View is correct.";
constexpr char kLoginSettingsChanged[] =
    "Warning, the Quillet server has changed its network parameters. You will have to exit and restart Quillet.";
constexpr char kLoginFailed[] =
    "Unable to login to Quillet server, you will be unable to receive any messages.  Please check with your network "
    "administrator.";
constexpr char kGroupsUnavailable[] =
    "Error in getting list of groups joined from server. The server may have stopped or some other error.  This is "
    "not critical and you can continue, but you will not receive notes addressed to a group destination.";

// Main window.
constexpr char kTitle[] = "Quillet";
// kAboutText repeats this version number, so both need to change together.
constexpr char kVersionText[] = "1.5.0";
constexpr char kAboutText[] = "Quillet   1.5.0";
// Beyond Qt's own options, only --version and --help are listed, each with its description aligned
// to one column.
constexpr char kCommandLineHelp[] =
    "Usage: quillet [Qt options]\n"
    "The Quillet desktop client: reads and posts notes on the local network.\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";
// The list, in the status bar: how many notes it holds, how many unread.
constexpr char kListState[] = "%1 notes, %2 unread";
// It takes three numbered %N placeholders, filled in order.
constexpr char kListGrown[] = "%1 notes, %2 unread: more than %3, until read notes make room";
constexpr char kNotesNotKept[] =
    "Unable to keep the notes in %1: the notes of this list will be gone when Quillet starts again.";
constexpr char kNothingToRead[] = "No message has been selected, unable to read.";
// The trailing colon and space let the appended text follow straight on.
constexpr char kRowSender[] = "%1: ";
// This uses printf-style %d for a single int, unlike the %N texts around it.
constexpr char kTrayTip[] = "Quillet - %d messages";
constexpr char kTrayError[] = "Quillet - Error";
constexpr char kTrayConnecting[] = "Quillet - Connecting to the server";
constexpr char kTrayNoServer[] = "Quillet - No server, trying again";
// Both notification texts take two numbered placeholders, filled in order.
constexpr char kNotificationSender[] = "%1 on %2";
constexpr char kNotificationToGroup[] = "%1 to %2";
constexpr char kNotificationOpen[] = "Open";
constexpr char kStateConnected[] = "Connected to the Quillet server";
constexpr char kStateConnecting[] = "Connecting to the Quillet server...";
constexpr char kStateNoServer[] = "No Quillet server: trying again every few seconds";
constexpr char kStateNoEngine[] = "Not connected: the messaging engine is not working";
constexpr char kReadButton[] = "Read";
constexpr char kGoAwayButton[] = "Go Away - F2";
// It is a one-character label; kLeaveStealthName below gives its words.
constexpr char kLeaveStealthButton[] = "*";
constexpr char kLeaveStealthName[] = "Leave stealth mode";
constexpr char kNoteListName[] = "Notes";
constexpr char kHelpFile[] = "Quillet.hlp";
// Topics of the help file; 0 opens the contents.
enum HelpTopic : int { kHelpNoteText = 4096, kHelpNoteAddress = 4097, kHelpGroups = 4098, kHelpPreferences = 4099 };

// Posting.
constexpr char kNoteTextLabel[] = "Enter note text to post (max %d chars):";
constexpr char kNoGroupList[] = "Unable to get groups list from Quillet server.";
constexpr char kNoUserList[] = "Unable to get user list from Quillet server.";
constexpr char kToEveryone[] = "<everyone>";
constexpr char kToEverybody[] = "<everybody>";
constexpr char kEmptyNote[] = "You did not enter any text for your message.  Please try again or Cancel.";
constexpr char kServerTooBusy[] =
    "The Quillet server is too busy to complete note post.  Please try again in a few minutes.";
constexpr char kPostFailed[] = "Error on posting message to Quillet server.";
constexpr char kNoGroupsAvailable[] = "<no groups are available>";
constexpr char kNoUsersAvailable[] = "<no users are available>";
constexpr char kNothingSelected[] = "Nothing selected in list box.";
constexpr char kNoGroupMembers[] = "Unable to get group members.";
constexpr char kGroupHasNoMembers[] = "There are no users who are members of this group.";
constexpr char kGroupMembersTitle[] = "Group Members - ";
constexpr char kActiveMark[] = "**  user is currently active.";

// Preferences and groups.
constexpr char kMissingMulticast[] = "Missing Multicast address, please add or CANCEL.";
constexpr char kInvalidMulticast[] =
    "Invalid Multicast address.  Multicast address must be between 224.0.1.0 and 239.255.255.255 .";
constexpr char kMissingServerName[] = "Missing server name.";
constexpr char kRestartForNetwork[] = "You will have to restart Quillet for the network changes to take effect.";
constexpr char kMulticastHint[] = "(example:  224.45.66.38)";
constexpr char kFontFailed[] = "Unable to create new font.";
constexpr char kNoGroups[] = "<There are no groups.>";
constexpr char kNoGroupSelected[] = "No group has been selected.";

// Labels and titles of the dialogs.
constexpr char kNoteTextTitle[] = "Note Text";
// In these labels '&' marks the next letter as the keyboard mnemonic and is not shown; a literal
// ampersand needs "&&".
constexpr char kNoteAddressesButton[] = "&Note Addresses";
constexpr char kPostNoteButton[] = "&Post Note";
constexpr char kToLabel[] = "To:";

constexpr char kNoteAddressTitle[] = "Note Address";
constexpr char kActiveUsersLabel[] = "Active Users";
constexpr char kGroupsLabel[] = "Groups";
// The ">>" and "<<" arrows are part of the visible text.
constexpr char kGroupToButton[] = "&Group To>>";
constexpr char kUserToButton[] = "&User To>>";
constexpr char kRemoveButton[] = "<< Remove";
constexpr char kViewMembersButton[] = "&View Group Members";

constexpr char kPreferencesTitle[] = "Preferences";
constexpr char kBeepOnNewMessage[] = "Beep on new message";
constexpr char kAlwaysOnTop[] = "Always on top";
constexpr char kGoToTopOnNewMessage[] = "Go to top on new message";
constexpr char kStartupInStealth[] = "Startup in Stealth mode";
constexpr char kNotifyOnNewMessage[] = "Desktop notification on new message";
constexpr char kStartAtLogin[] = "Start Quillet when I log in";
// autostart::SetEnabled fills %1 with the entry's path through QString::arg.
constexpr char kAutostartFailed[] = "Unable to change the start at login entry %1.";
// SetEnabled writes this text verbatim. It holds no Hidden line, so autostart::Enabled reads a
// freshly written entry as on.
constexpr char kAutostartEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Quillet\n"
    "Comment=Read and post short notes to users and groups on the local network\n"
    "Exec=quillet\n"
    "Icon=quillet\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";
constexpr char kNetworkConnection[] = "Network Connection";
constexpr char kMulticastAddressLabel[] = "Multicast Address:";
constexpr char kQuilletServerLabel[] = "Quillet server:";

constexpr char kGroupsTitle[] = "Groups";
constexpr char kMyGroups[] = "My Groups:";
constexpr char kAvailableGroups[] = "Available Groups:";
constexpr char kJoinButton[] = "<< &Join";
constexpr char kLeaveButton[] = "&Leave >>";

// OK and Cancel carry no '&' mnemonic, unlike Help.
constexpr char kOkButton[] = "OK";
constexpr char kCancelButton[] = "Cancel";
constexpr char kHelpButton[] = "&Help";
}  // namespace text
