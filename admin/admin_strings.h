// Quilladmin's own texts, as administrators know them.
#pragma once

namespace text {
// OnKindChanged builds the window title from this text and the shown list's name.
constexpr char kTitle[] = "Quillet Administration";
constexpr char kCommandLineHelp[] =
    "Usage: quilladmin [Qt options]\n"
    "Quilladmin, the administration program of Quillet: users, groups, the note archive\n"
    "and the server's settings.\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";
// Passed as the version argument of InitNotes at every login attempt.
constexpr char kVersionText[] = "1.2.1";
// Opened by Help > Contents; kGuideFile is opened by Help > Resource Guide.
constexpr char kHelpFile[] = "Quilladmin.hlp";
constexpr char kGuideFile[] = "Quillguide.hlp";

// List names (title " - " list name) and columns.
constexpr char kGroupsList[] = "Groups";
// The three list names are put in OnKindChanged's array in groups, users, archive order. They also
// become the list view's accessible name.
constexpr char kUsersList[] = "Users";
constexpr char kArchiveList[] = "Note Archive";
// The Edit menu item's label. OnKindChanged swaps it for kViewDetailsItem on the archive list, and
// Enter in the view calls OnEdit for both.
constexpr char kEditItem[] = "&Edit\tEnter";
constexpr char kViewDetailsItem[] = "&View Details\tEnter";
// LastLoginText returns this when the logged-in flag is set; kNeverLoggedIn is returned when the
// last login time is zero.
constexpr char kLoggedInNow[] = "<logged in now>";
constexpr char kNeverLoggedIn[] = "<has never logged in>";
// UserNotesText puts either or both of these notes into a user's Notes cell.
constexpr char kAdminNote[] = "Admin Privileges";
constexpr char kNoMulticastNote[] = "Not receiving multicast";
// Column headers, in the order of the strings that CAdminLists::Row returns for each list.
constexpr char kGroupNameColumn[] = "Group Name";
constexpr char kNameColumn[] = "Name";
constexpr char kMachineColumn[] = "Machine";
constexpr char kLastLoginColumn[] = "Last Login";
constexpr char kVersionColumn[] = "Version";
constexpr char kNotesColumn[] = "Notes";
constexpr char kTimestampColumn[] = "Timestamp";
constexpr char kSenderColumn[] = "Sender";
constexpr char kNoteTextColumn[] = "Note Text";
constexpr char kPasswordLabel[] = "Password:";
constexpr char kServerNameLabel[] = "Server name:";

// Start-up and the main window (numbered as the administrators' guide does).
constexpr char kDesktopRunning[] =  // 147
    "Unable to run Quillet Administration when Quillet desktop application is running, terminate Quillet first.";
constexpr char kAlreadyRunning[] = "Quillet Administration application is already running.";  // 146
// Shown through Fail when the note factory returns nothing; Start then returns false.
constexpr char kNoNoteObject[] = "Failed to create Note COM object, terminating.";            // 133
// This message and kNoAdminObject come from the worker's login outcome and go through End, which
// closes the window after showing them.
constexpr char kNoteInitFailed[] = "Failed to initialize Note COM object, terminating.";      // 134
constexpr char kNoAdminObject[] = "Failed to create Admin COM object, terminating.";          // 137
// Shown when the password dialog is cancelled, on the first attempt or on a retry after a refusal.
constexpr char kLoginFailed[] = "Unable to login to server, terminating.";                    // 138
// A warning only: the frame asks for the password again right after it.
constexpr char kLoginRefused[] =
    "Unable to login to server.  Check the password and the server name, then try again.";
// What the status bar says of the connection and of a call that runs.
constexpr char kConnectionName[] = "Connection";
// Shown both in the connection label and as the status bar message. The message is cleared when
// the login outcome arrives.
constexpr char kLoggingIn[] = "Logging in to the server...";
// OnServerAnswered shows this text or kNoAnswer, depending on whether a refresh or delete reached
// the server.
constexpr char kConnected[] = "Connected to the server";
constexpr char kNoAnswer[] = "The server does not answer";
// The connection label's text at start and again after any Fail.
constexpr char kNotLoggedIn[] = "Not logged in";
// Status messages that the view sends through Activity while its call runs. kWaiting covers a
// dialog's engine call that waits on the worker.
constexpr char kRefreshing[] = "Refreshing the lists...";
constexpr char kDeleting[] = "Deleting...";
constexpr char kWaiting[] = "Waiting for the server...";
constexpr char kLoginTitle[] = "Quillet Administrator Login";
// Shown after a successful login when the typed password, in ANSI form, equals
// kDefaultAdminPassword.
constexpr char kDefaultPasswordInUse[] =
    "You logged in with the default administrator password, which anyone can look up.  Change it now: in the "
    "Users list, edit your user and type a new password.";
constexpr char kPasswordRequired[] = "A password is required,  please enter a password.";  // 148
// After a refresh, each list that failed gets its own message, so up to three can appear one after
// another.
constexpr char kGroupsLoadFailed[] = "Error when getting group information from server.";  // 135
constexpr char kUsersLoadFailed[] = "Failed to get user information from server.";        // 143
constexpr char kArchiveLoadFailed[] = "Error when getting note archive information.";      // 160
constexpr char kNoMemory[] = "Unable to allocate enough memory for operation.";            // 136
// Shown by Delete and Edit when no row is selected.
constexpr char kNothingSelected[] = "Nothing selected, please select an item.";            // 140
// The view replaces %s with the row's name: the group name, user/machine, or the archive time and
// sender.
constexpr char kConfirmDelete[] = "Are you sure you want to delete: '%s' ?";               // 141
constexpr char kDeleteFailed[] = "Error during delete.";                                    // 142
// Shown when the selected user's name and machine both equal the logged-in ones, ignoring case.
constexpr char kCannotDeleteYourself[] = "You can not delete yourself from Quillet.";       // 170
// Used for archive rows; groups and users use kDeleteFailed.
constexpr char kArchiveDeleteFailed[] = "Error when deleting note archive.";                // 161

// Dialogs.
constexpr char kInvalidName[] =  // 163
    "Invalid character(s) used in name.  Characters \"/ \\ [ ] : ;  | = , + * ?  < >\" are not allowed for user, "
    "machine, or group names.";
constexpr char kInvalidMulticast[] = "Multicast address must be between 224.0.1.0 and 239.255.255.255.";  // 159
constexpr char kMaxArchived[] = "Maximum number of notes that can be archived is %d.";
constexpr char kUserNameRequired[] = "A user name is required.";        // 149
constexpr char kMachineNameRequired[] = "A machine name is required.";  // 150
constexpr char kPasswordMismatch[] =                                    // 155
    "The password does not match the retyped password.  Please retype the password again.";
constexpr char kAddUserFailed[] =  // 151
    "Failed to add user.   If the \"Auto Add\" feature is set, the user may have already been added.  Also verify "
    "that the maximum number of users has not been reached.  Use View->Refresh to update the user list.";
constexpr char kUpdateUserFailed[] = "Failed to update user information.";  // 152
constexpr char kUserAdded[] = "The user was added successfully.";           // 153
constexpr char kUserUpdated[] = "The user was updated successfully.";       // 154
constexpr char kPasswordPlaceholder[] = "NvstpRpmmqtvb";
constexpr char kNoGroupName[] = "No group name entered, please enter a group name.";  // 156
constexpr char kAddGroupFailed[] = "Error when adding group, please try again.";        // 157
constexpr char kGroupExists[] =                                                        // 158
    "This group already exists, do you want to enter another group  name?";
constexpr char kGroupsFull[] =  // 171
    "The maximum number (%d) of groups has been reached.  You will need to delete one or more groups before adding "
    "a new group.";
constexpr char kGroupMembersUpdateFailed[] = "Error when updating group members.";  // 173
constexpr char kNoteDetailFailed[] = "Error when getting note archive information.";  // 162
constexpr char kToEverybody[] = "<everybody>";
// A password the cipher's 45-character field cannot hold.
constexpr char kPasswordTooLong[] = "A password can have at most 15 characters.  Please enter a shorter password.";

// Labels of the dialogs.
constexpr char kServerConfigTitle[] = "Quillet Server Configuration";
constexpr char kMulticastAddressLabel[] = "Multicast IP Address:";
constexpr char kAutoAddBox[] = "Note users automatically added on user startup.";
constexpr char kMaxNotesLabel[] = "Maximum number of notes to archive:";
constexpr char kDefaultCanChangePrefsBox[] = "Users can change preferences.";
constexpr char kDefaultBeepBox[] = "Beep on new note.";
constexpr char kDefaultStealthBox[] = "Startup in Stealth mode.";
constexpr char kDefaultTopOnNewBox[] = "Go to top on new note.";
constexpr char kAlwaysOnTopBox[] = "Always on top";
constexpr char kDefaultViewAllGroupsBox[] = "Users can view all groups.";
constexpr char kAddUserTitle[] = "Add User";
constexpr char kEditUserTitle[] = "Edit User";
constexpr char kUserNameLabel[] = "Name:";
constexpr char kMachineLabel[] = "Machine:";
constexpr char kAdminBox[] = "User has Administrative privileges";
constexpr char kAdminPasswordLabel[] = "User admin password:";
constexpr char kRetypePasswordLabel[] = "Retype password:";
constexpr char kUserPreferencesBox[] = "User Preferences";
constexpr char kCanChangePrefsBox[] = "User can change preferences";
constexpr char kTopOnNewBox[] = "Go to top on new note";
constexpr char kBeepBox[] = "Beep on new note";
constexpr char kStealthBox[] = "Start in Stealth mode";
constexpr char kGroupSettingsBox[] = "Group Settings";
constexpr char kViewAllGroupsBox[] = "User can view all groups";
constexpr char kUserGroupsButton[] = "&User Groups";
constexpr char kUserGroupsTitle[] = "User Groups - ";
constexpr char kMemberOfLabel[] = "User is a member of these groups:";
constexpr char kAvailableGroupsLabel[] = "Available Groups:";
constexpr char kAddMemberButton[] = "<< &Add";
constexpr char kRemoveMemberButton[] = "&Remove >>";
constexpr char kAddGroupTitle[] = "Add New Group";
constexpr char kNewGroupLabel[] = "Enter new group name:";
constexpr char kGroupTitleSuffix[] = " Group";
constexpr char kGroupMembersLabel[] = "Group Members:";
constexpr char kNonMembersLabel[] = "Users not part of this group:";
constexpr char kNoteDetailTitle[] = "Note Detail";
constexpr char kSenderLabel[] = "Sender:";
constexpr char kSentLabel[] = "Date/Time Sent:";
constexpr char kToLabel[] = "To:";
constexpr char kNoteTextLabel[] = "Note text:";
constexpr char kSentTimeFormat[] = "%d/%d/%d  %02d:%02d";
}  // namespace text
