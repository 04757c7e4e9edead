// The administration dialogs driven as an administrator drives them, over
// INote and IQuilladmin fakes.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <deque>

#include "admin/admin_strings.h"
#include "admin/dialogs/add_group_dialog.h"
#include "admin/dialogs/group_dialog.h"
#include "admin/dialogs/note_detail_dialog.h"
#include "admin/dialogs/server_config_dialog.h"
#include "admin/dialogs/user_dialog.h"
#include "platform/coding.h"
#include "platform/com/com_ptr.h"
#include "shared/crypto/password_cipher.h"
#include "shared/gui/testing/fake_note.h"
#include "shared/gui/testing/fake_quilladmin.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"

using Calls = std::vector<std::string>;

namespace {

// rfind at position 0 is a starts-with test: "GroupUser" matches both subscribe and unsubscribe
// calls.
bool HasCall(const Calls& calls, const std::string& prefix) {
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// A stored client record with the given admin flag and password, beep and view-all-groups on, and
// every other field left at its default; the edit tests compare the record sent back against one
// built the same way.
ClientConfig StoredConfig(bool admin, const std::string& password) {
  ClientConfig config;
  config.set_bAdminPriv(admin ? 1 : 0);
  config.set_szUserPassword(password);
  config.set_BeepOnNewMsg(1);
  config.set_bViewAllGroups(1);
  return config;
}

}  // namespace

class AdminDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Note Detail shows local time; the expected texts are in UTC.
    qputenv("TZ", "UTC");
    // tzset makes the C library take up the changed TZ before any time is formatted.
    tzset();
  }
  // Resets the recorders and makes new fakes before each test and each data row.
  void init() {
    m_Messages.clear();
    m_Questions.clear();
    m_Answers.clear();
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
    user_alerts::SetQuestionHandler([this](QWidget*, const QString& text) {
      m_Questions << text;
      // Each question takes the next queued answer; with the queue empty it is answered no.
      bool yes = !m_Answers.empty() && m_Answers.front();
      if (!m_Answers.empty()) m_Answers.pop_front();
      return yes;
    });
    // Beeps are silenced.
    user_alerts::SetBeepHandler([] {});
    m_Note = platform::ComPtr<CFakeNote>(new CFakeNote);
    m_Admin = platform::ComPtr<CFakeQuilladmin>(new CFakeQuilladmin);
    // The server defaults a new user starts from: beep and view-all-groups on, always-on-top off.
    m_Admin->server_prefs.set_szMCastAddr("225.45.235.34");
    m_Admin->server_prefs.set_dwMaxNoteArch(1000);
    m_Admin->server_prefs.set_bUDef_BeepOnNew(1);
    m_Admin->server_prefs.set_bUDef_CanViewAllGroups(1);
    // An existing user for the edit tests; the key "ann/pc1" is the one the fakes' records use.
    m_Ann = CFakeQuilladmin::User("ann", "pc1", 0, false, true, true);
  }
  void cleanup() {
    // Handlers are removed, so a later test cannot record into this object.
    user_alerts::SetMessageHandler(nullptr);
    user_alerts::SetQuestionHandler(nullptr);
    user_alerts::SetBeepHandler(nullptr);
    m_Note.Reset();
    m_Admin.Reset();
  }

  // --- Server Configuration ---

  void serverConfigChecksArchiveMaximumThenMulticast_data() {
    QTest::addColumn<QString>("multicast");
    QTest::addColumn<QString>("max_notes");
    QTest::addColumn<QString>("refusal");  // empty: stored
    QTest::addColumn<QString>("focus");
    const QString bad_address = text::kInvalidMulticast;
    const QString too_many = "Maximum number of notes that can be archived is 3000.";
    QTest::newRow("lowest address") << "224.0.1.0" << "3000" << "" << "";
    QTest::newRow("highest address") << "239.255.255.255" << "0" << "" << "";
    QTest::newRow("blanks trimmed") << " 230.1.2.3  " << "12" << "" << "";
    QTest::newRow("local block") << "224.0.0.255" << "100" << bad_address << "multicast";
    QTest::newRow("three parts") << "239.1.1" << "100" << bad_address << "multicast";
    QTest::newRow("below range") << "223.255.255.255" << "100" << bad_address << "multicast";
    QTest::newRow("empty") << "" << "100" << bad_address << "multicast";
    QTest::newRow("archive over maximum") << "224.0.1.0" << "3001" << too_many << "maxNotes";
    QTest::newRow("archive checked first") << "224.0.0.1" << "9999" << too_many << "maxNotes";
  }
  void serverConfigChecksArchiveMaximumThenMulticast() {
    QFETCH(QString, multicast);
    QFETCH(QString, max_notes);
    QFETCH(QString, refusal);
    QFETCH(QString, focus);
    QWidget parent;
    // Run once the dialog opens: checks the values read from the server, edits them, toggles two
    // checkboxes and presses OK (button 1); a refused row must leave the dialog open with focus on
    // the bad field, then presses Cancel (button 2).
    WhenOpened(&parent, "serverConfig", [&](QDialog* dialog) {
      QCOMPARE(Control<QLineEdit>(dialog, "multicast")->text(), "225.45.235.34");
      QCOMPARE(Control<QLineEdit>(dialog, "maxNotes")->text(), "1000");
      Type(dialog, "multicast", multicast);
      Type(dialog, "maxNotes", max_notes);
      Toggle(dialog, "autoAdd");
      Toggle(dialog, "beep");
      Click(dialog, "1");
      if (!refusal.isEmpty()) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(m_Messages, QStringList{refusal});
        QCOMPARE(dialog->focusWidget(), Control(dialog, focus.toLatin1().constData()));
        Click(dialog, "2");
      }
    });
    RunServerConfigDialog(&parent, m_Admin.Get());

    if (!refusal.isEmpty()) {
      // A refused form stores nothing.
      QVERIFY(!m_Admin->set_server_prefs_called);
      return;
    }
    QVERIFY(m_Messages.isEmpty());
    const GrpServerPrefs& stored = m_Admin->server_prefs;
    QCOMPARE(stored.szMCastAddr(), multicast.trimmed().toStdString());
    QCOMPARE(stored.dwMaxNoteArch(), max_notes.toUInt());
    // Toggled from off, so 1; beep below was on, so 0; the fields left alone keep the server's
    // values.
    QCOMPARE(stored.bAutoAdd(), 1u);
    QCOMPARE(stored.bUDef_BeepOnNew(), 0u);
    QCOMPARE(stored.bUDef_CanViewAllGroups(), 1u);
    QCOMPARE(stored.bUDef_AlwaysOnTop(), 0u);
  }

  void serverConfigCancelStoresNothing() {
    QWidget parent;
    WhenOpened(&parent, "serverConfig", [](QDialog* dialog) {
      Type(dialog, "multicast", "230.0.0.1");
      Click(dialog, "2");
    });
    RunServerConfigDialog(&parent, m_Admin.Get());
    // Only the read that filled the dialog.
    QCOMPARE(m_Admin->calls.All(), Calls{"GetGrpServerPrefs"});
  }

  // --- User dialog ---

  void userNewStartsFromServerDefaults() {
    QWidget parent;
    // A new user: the checkboxes follow the server defaults, and the password fields are enabled
    // only while admin is checked.
    WhenOpened(&parent, "user", [](QDialog* dialog) {
      QCOMPARE(dialog->windowTitle(), "Add User");
      QVERIFY(Checked(dialog, "beep") && Checked(dialog, "viewAllGroups"));
      QVERIFY(!Checked(dialog, "alwaysOnTop") && !Checked(dialog, "admin"));
      QCOMPARE(dialog->focusWidget(), Control(dialog, "name"));
      QVERIFY(!Control(dialog, "password")->isEnabled() && !Control(dialog, "retype")->isEnabled());
      Toggle(dialog, "admin");
      QVERIFY(Control(dialog, "password")->isEnabled() && Control(dialog, "retype")->isEnabled());
      Toggle(dialog, "admin");
      QVERIFY(!Control(dialog, "password")->isEnabled() && !Control(dialog, "retype")->isEnabled());
      Click(dialog, "2");
    });
    // A null user entry means adding; cancelling returns not done.
    QVERIFY(!RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), nullptr).done);
    // Cancelling sends nothing after the defaults were read.
    QCOMPARE(m_Admin->calls.All(), Calls{"GetGrpServerPrefs"});
  }

  void userRefusesFieldsInOrder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("retype");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no name") << "" << "" << false << "" << "" << text::kUserNameRequired << "name";
    // The fields are checked in order: name, machine, then the admin password. Blank-only values
    // count as empty, a bad name is reported before a bad machine, "secret" and "Secret" do not
    // match, and 16 characters is one too many.
    QTest::newRow("blank name") << "   " << "pc1" << false << "" << "" << text::kUserNameRequired << "name";
    QTest::newRow("no machine") << "ann" << " " << false << "" << "" << text::kMachineNameRequired << "machine";
    QTest::newRow("bad name before machine") << "a=b" << "p|c" << false << "" << "" << text::kInvalidName << "name";
    QTest::newRow("bad machine") << "ann" << "pc+1" << false << "" << "" << text::kInvalidName << "machine";
    QTest::newRow("admin without password") << "ann" << "pc1" << true << "  " << "" << text::kPasswordRequired
                                            << "password";
    QTest::newRow("mismatch") << "ann" << "pc1" << true << "secret" << "Secret" << text::kPasswordMismatch
                              << "retype";
    QTest::newRow("16 characters") << "ann" << "pc1" << true << QString(16, 'x') << QString(16, 'x')
                                   << text::kPasswordTooLong << "password";
  }
  void userRefusesFieldsInOrder() {
    QFETCH(QString, name);
    QFETCH(QString, machine);
    QFETCH(bool, admin);
    QFETCH(QString, password);
    QFETCH(QString, retype);
    QFETCH(QString, refusal);
    QFETCH(QString, focus);
    // Built directly with an empty record in add mode, so the server is asked for nothing.
    CUserDialog dialog(m_Note.Get(), m_Admin.Get(), nullptr, ClientConfig(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Type(&dialog, "name", name);
    Type(&dialog, "machine", machine);
    if (admin) {
      Toggle(&dialog, "admin");
      Type(&dialog, "password", password);
      Type(&dialog, "retype", retype);
    }
    // OK must be refused: the dialog stays open with focus on the named field, and no call reaches
    // the server.
    Click(&dialog, "1");

    QVERIFY(dialog.isVisible());
    QCOMPARE(m_Messages, QStringList{refusal});
    QCOMPARE(dialog.focusWidget(), Control(&dialog, focus.toLatin1().constData()));
    QVERIFY(m_Admin->calls.All().empty());
  }

  void userAddSendsEncryptedPasswordThenPreferences() {
    QWidget parent;
    WhenOpened(&parent, "user", [](QDialog* dialog) {
      // Blanks around the name are trimmed before it is sent.
      Type(dialog, "name", " ann ");
      Type(dialog, "machine", "pc1");
      Toggle(dialog, "admin");
      // 15 characters, the most a password takes.
      Type(dialog, "password", QString(15, 'p'));
      Type(dialog, "retype", QString(15, 'p'));
      Toggle(dialog, "stealth");
      Click(dialog, "1");
    });
    UserDialogOutcome outcome = RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), nullptr);

    QVERIFY(outcome.done && outcome.admin);
    QCOMPARE(outcome.user, "ann");
    QCOMPARE(outcome.machine, "pc1");
    QVERIFY(m_Messages.isEmpty());
    // Defaults read, then the user added, then the preferences sent, in that order.
    QCOMPARE(m_Admin->calls.All(), (Calls{"GetGrpServerPrefs", "AddNoteClient ann/pc1", "SetClientPrefs ann/pc1"}));
    std::string encrypted = EncryptPassword(std::string(15, 'p'));
    // The encrypted form is 32 characters; the same text goes in the add call and in the stored
    // record.
    QCOMPARE(encrypted.size(), 32u);
    QCOMPARE(m_Admin->added_password, encrypted);
    const ClientConfig& sent = m_Admin->prefs["ann/pc1"];
    QCOMPARE(sent.szUserPassword(), encrypted);
    QCOMPARE(sent.bAdminPriv(), 1u);
    // The stealth checkbox sets StartInQuietMode.
    QCOMPARE(sent.StartInQuietMode(), 1u);
    QCOMPARE(sent.BeepOnNewMsg(), 1u);  // the server's default, left as it was
    QCOMPARE(sent.AlwaysOnTop(), 0u);
  }

  void userAddRefusedKeepsDialogOpen() {
    m_Admin->add_user_ok = false;
    m_Admin->set_prefs_ok = false;
    QWidget parent;
    // First OK: the add is refused, so no preferences follow; second OK: the add succeeds but the
    // preferences are refused; third OK: only the preferences are sent again.
    WhenOpened(&parent, "user", [this](QDialog* dialog) {
      Type(dialog, "name", "ann");
      Type(dialog, "machine", "pc1");
      Click(dialog, "1");
      QVERIFY(dialog->isVisible());
      QCOMPARE(m_Messages, QStringList{text::kAddUserFailed});
      QVERIFY(!HasCall(m_Admin->calls.All(), "SetClientPrefs"));

      // Added, but the preferences are refused: the dialog stays open, and a
      // second OK does not add the user again.
      m_Admin->add_user_ok = true;
      Click(dialog, "1");
      QVERIFY(dialog->isVisible());
      QCOMPARE(m_Messages.last(), text::kUpdateUserFailed);
      m_Admin->set_prefs_ok = true;
      Click(dialog, "1");
    });
    QVERIFY(RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), nullptr).done);
    // Two adds, the refused one and the one that succeeded, then two preference calls; the third
    // OK adds nothing.
    QCOMPARE(m_Admin->calls.All(), (Calls{"GetGrpServerPrefs", "AddNoteClient ann/pc1", "AddNoteClient ann/pc1",
                                    "SetClientPrefs ann/pc1", "SetClientPrefs ann/pc1"}));
  }

  // An admin with a stored password sees a placeholder in both fields; left untouched, the stored
  // encrypted password is sent back unchanged.
  void userEditUntouchedPasswordSendsStoredOne() {
    m_Admin->prefs["ann/pc1"] = StoredConfig(true, "0123456789ABCDEF");
    QWidget parent;
    WhenOpened(&parent, "user", [](QDialog* dialog) {
      QCOMPARE(dialog->windowTitle(), "Edit User");
      QVERIFY(Control<QLineEdit>(dialog, "name")->isReadOnly());
      QVERIFY(Control<QLineEdit>(dialog, "machine")->isReadOnly());
      // Name and machine are read-only when editing, so focus starts on the admin checkbox.
      QCOMPARE(dialog->focusWidget(), Control(dialog, "admin"));
      QCOMPARE(Control<QLineEdit>(dialog, "password")->text(), text::kPasswordPlaceholder);
      QCOMPARE(Control<QLineEdit>(dialog, "retype")->text(), text::kPasswordPlaceholder);
      QVERIFY(Control(dialog, "password")->isEnabled());
      QVERIFY(Checked(dialog, "beep"));
      Toggle(dialog, "alwaysOnTop");
      Click(dialog, "1");
    });
    UserDialogOutcome outcome = RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann);

    QVERIFY(outcome.done && outcome.admin);
    // Editing reads the user's own record, not the server defaults, and writes it back.
    QCOMPARE(m_Admin->calls.All(), (Calls{"GetClientPrefs ann/pc1", "SetClientPrefs ann/pc1"}));
    ClientConfig expected = StoredConfig(true, "0123456789ABCDEF");
    expected.set_AlwaysOnTop(1);
    // Only the toggled field differs from the stored record.
    QCOMPARE(m_Admin->prefs["ann/pc1"], expected);
  }

  void userEditChangedPasswordSentEncrypted() {
    m_Admin->prefs["ann/pc1"] = StoredConfig(false, "");
    QWidget parent;
    WhenOpened(&parent, "user", [](QDialog* dialog) {
      QCOMPARE(Control<QLineEdit>(dialog, "password")->text(), "");
      QVERIFY(!Control(dialog, "password")->isEnabled());
      Toggle(dialog, "admin");
      // Both entries trim to "new pw", so they match, and the trimmed text is what is encrypted.
      Type(dialog, "password", "new pw ");
      Type(dialog, "retype", " new pw");
      Click(dialog, "1");
    });
    QVERIFY(RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann).done);

    QVERIFY(!HasCall(m_Admin->calls.All(), "AddNoteClient"));
    const ClientConfig& sent = m_Admin->prefs["ann/pc1"];
    QCOMPARE(sent.bAdminPriv(), 1u);
    QCOMPARE(sent.szUserPassword(), EncryptPassword("new pw"));
    // ComparePasswords agrees with the plain comparison of the encrypted texts.
    QVERIFY(ComparePasswords(sent.szUserPassword(), EncryptPassword("new pw")));
  }

  void userEditWithoutRecordDoesNotOpen() {
    QWidget parent;
    // With no record stored for ann, reading it fails and the dialog is not shown.
    UserDialogOutcome outcome = RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann);  // no prefs stored
    QVERIFY(!outcome.done);
    QCOMPARE(m_Messages, QStringList{text::kUsersLoadFailed});
    QVERIFY(!HasCall(m_Admin->calls.All(), "SetClientPrefs"));
  }

  // The groups dialog lists the user's groups as members and every other group as others, matched
  // without regard to case: "Staff" is left out because the user has "staff".
  void userGroupsAppliedAfterOkJoinsThenLeaves() {
    m_Admin->prefs["ann/pc1"] = StoredConfig(false, "");
    m_Note->user_groups["ann/pc1"] = {"staff", "ops", "tea"};
    m_Note->all_groups = {"Staff", "ops", "sales", "dev", "tea"};
    QWidget parent;
    WhenOpened(&parent, "user", [this](QDialog* user) {
      WhenOpened(user, "userGroups", [](QDialog* groups) {
        QCOMPARE(groups->windowTitle(), "User Groups - ann/pc1");
        QCOMPARE(Rows(groups, "members"), (QStringList{"staff", "ops", "tea"}));
        QCOMPARE(Rows(groups, "others"), (QStringList{"sales", "dev"}));
        SelectRows(groups, "others", {"sales", "dev"});
        Click(groups, "add");
        SelectRows(groups, "members", {"ops", "tea"});
        Click(groups, "remove");
        // Added groups go to the end of the members list.
        QCOMPARE(Rows(groups, "members"), (QStringList{"staff", "sales", "dev"}));
        Click(groups, "1");
      });
      Click(user, "groups");
      // Nothing changes before the User dialog's OK.
      QCOMPARE(m_Note->calls.All(), (Calls{"GetSubscribedGroups ann/pc1", "GetAllGroups"}));
      // Joins are sent before leaves, each in the order chosen, only after the User dialog's OK.
      Click(user, "1");
    });
    QVERIFY(RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann).done);

    QCOMPARE(m_Note->calls.All(), (Calls{"GetSubscribedGroups ann/pc1", "GetAllGroups", "GroupUserSubscribe ann/pc1 sales",
                                   "GroupUserSubscribe ann/pc1 dev", "GroupUserUnSubscribe ann/pc1 ops",
                                   "GroupUserUnSubscribe ann/pc1 tea"}));
    QVERIFY(m_Messages.isEmpty());
  }

  // With every group change failing, each run stops at its first failure: one join and one leave
  // are tried, and one message is shown.
  void userGroupsEachRunStopsAtFirstFailure() {
    m_Admin->prefs["ann/pc1"] = StoredConfig(false, "");
    m_Note->user_groups["ann/pc1"] = {"ops", "tea"};
    m_Note->all_groups = {"ops", "tea", "sales", "dev"};
    m_Note->group_user_change_ok = false;
    QWidget parent;
    WhenOpened(&parent, "user", [](QDialog* user) {
      WhenOpened(user, "userGroups", [](QDialog* groups) {
        SelectRows(groups, "others", {"sales", "dev"});
        Click(groups, "add");
        SelectRows(groups, "members", {"ops", "tea"});
        Click(groups, "remove");
        Click(groups, "1");
      });
      Click(user, "groups");
      Click(user, "1");
    });
    QVERIFY(RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann).done);

    QCOMPARE(m_Note->calls.All(), (Calls{"GetSubscribedGroups ann/pc1", "GetAllGroups", "GroupUserSubscribe ann/pc1 sales",
                                   "GroupUserUnSubscribe ann/pc1 ops"}));
    QCOMPARE(m_Messages, QStringList{text::kGroupMembersUpdateFailed});
  }

  // Cancelling the User dialog drops the group changes its OK would have sent, and the user record
  // too.
  void userGroupsDroppedOnCancel() {
    m_Admin->prefs["ann/pc1"] = StoredConfig(false, "");
    m_Note->user_groups["ann/pc1"] = {"ops"};
    m_Note->all_groups = {"ops", "sales"};
    QWidget parent;
    WhenOpened(&parent, "user", [](QDialog* user) {
      WhenOpened(user, "userGroups", [](QDialog* groups) {
        SelectRows(groups, "members", {"ops"});
        Click(groups, "remove");
        Click(groups, "1");
      });
      Click(user, "groups");
      Click(user, "2");
    });
    QVERIFY(!RunUserDialog(&parent, m_Note.Get(), m_Admin.Get(), &m_Ann).done);
    QVERIFY(!HasCall(m_Note->calls.All(), "GroupUser"));
    QVERIFY(!HasCall(m_Admin->calls.All(), "SetClientPrefs"));
  }

  // --- Add New Group ---

  void addGroupNameRule_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // empty: sent to the server
    // Each character of this set makes a name invalid wherever it appears; the string's terminator
    // is not part of the loop.
    for (char c : std::string("*+,/:;<=>?[\\]|")) QTest::newRow(qPrintable(QString("with ") + c))
        << QString("te%1am").arg(c) << QString(text::kInvalidName);
    QTest::newRow("empty") << "" << QString(text::kNoGroupName);
    QTest::newRow("blanks only") << "   " << QString(text::kNoGroupName);
    QTest::newRow("plain") << "staff" << "";
    // Other punctuation, blanks inside and quotes are allowed.
    QTest::newRow("punctuation allowed") << "r&d-team_2.x (old) #1 'q' !@$%^~" << "";
    // The edit takes at most 50 characters, so 60 typed leave 50.
    QTest::newRow("cut to 50 characters") << QString(60, 'g') << "";
  }
  void addGroupNameRule() {
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    CAddGroupDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Type(&dialog, "name", typed);
    Click(&dialog, "1");
    if (refusal.isEmpty()) {
      QCOMPARE(dialog.result(), QDialog::Accepted);
      // The accepted name is the typed text as far as the edit kept it.
      QCOMPARE(dialog.name(), typed.left(50).toStdString());
      QVERIFY(m_Messages.isEmpty());
    } else {
      QVERIFY(dialog.isVisible());
      QCOMPARE(m_Messages, QStringList{refusal});
      QCOMPARE(dialog.focusWidget(), Control(&dialog, "name"));
    }
  }

  // The name is trimmed before it is sent and before it is handed back.
  void addGroupSendsTrimmedName() {
    QWidget parent;
    WhenOpened(&parent, "addGroup", [](QDialog* dialog) {
      Type(dialog, "name", "  staff ");
      Click(dialog, "1");
    });
    std::string added;
    QVERIFY(RunAddGroupDialog(&parent, m_Admin.Get(), &added));
    QCOMPARE(added, "staff");
    QCOMPARE(m_Admin->calls.All(), Calls{"AddGroup staff"});
    QVERIFY(m_Messages.isEmpty());
  }

  void addGroupExistingAsksForAnotherName_data() {
    // With the code this test sets, the existing-group question comes whether the call itself
    // succeeded or failed.
    QTest::addColumn<bool>("call_fails");  // as the server does for an existing group
    QTest::newRow("call succeeds") << false;
    QTest::newRow("call fails") << true;
  }
  void addGroupExistingAsksForAnotherName() {
    QFETCH(bool, call_fails);
    m_Admin->add_group_ok = !call_fails;
    m_Admin->add_group_code = 1001;
    QWidget parent;
    WhenOpened(&parent, "addGroup", [&](QDialog* dialog) {
      Type(dialog, "name", "staff");
      Click(dialog, "1");
      // Registered while the first dialog handles OK, so it answers the second dialog, shown after
      // the yes; the fake is switched to a plain success for it.
      WhenOpened(&parent, "addGroup", [this](QDialog* again) {
        m_Admin->add_group_ok = true;
        m_Admin->add_group_code = 10;
        Type(again, "name", "sales");
        Click(again, "1");
      });
    });
    m_Answers = {true};
    std::string added;
    QVERIFY(RunAddGroupDialog(&parent, m_Admin.Get(), &added));
    QCOMPARE(added, "sales");
    // Two add calls, the refused name and the new one.
    QCOMPARE(m_Admin->calls.All(), (Calls{"AddGroup staff", "AddGroup sales"}));
    QCOMPARE(m_Questions, QStringList{text::kGroupExists});
    QVERIFY(m_Messages.isEmpty());

    // No: the dialog is not shown again.
    m_Admin->calls.Clear();
    // add_group_ok was left true by the first half, so this half checks the code on a call that
    // succeeded.
    m_Admin->add_group_code = 1001;
    m_Answers = {false};
    WhenOpened(&parent, "addGroup", [](QDialog* dialog) {
      Type(dialog, "name", "staff");
      Click(dialog, "1");
    });
    QVERIFY(!RunAddGroupDialog(&parent, m_Admin.Get(), &added));
    QCOMPARE(m_Admin->calls.All(), Calls{"AddGroup staff"});
    QCOMPARE(m_Questions.size(), 2);
  }

  void addGroupFailures_data() {
    QTest::addColumn<bool>("call_ok");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("message");
    // The number in the message is formatted in from kMaxGroups.
    QTest::newRow("table full") << false << 1008u
                                << "The maximum number (500) of groups has been reached.  You will need to delete one "
                                   "or more groups before adding a new group.";
    QTest::newRow("call failed") << false << 1003u << QString(text::kAddGroupFailed);
  }
  void addGroupFailures() {
    QFETCH(bool, call_ok);
    QFETCH(uint, code);
    QFETCH(QString, message);
    m_Admin->add_group_ok = call_ok;
    m_Admin->add_group_code = code;
    QWidget parent;
    WhenOpened(&parent, "addGroup", [](QDialog* dialog) {
      Type(dialog, "name", "staff");
      Click(dialog, "1");
    });
    // A failure must leave the output untouched.
    std::string added = "unchanged";
    QVERIFY(!RunAddGroupDialog(&parent, m_Admin.Get(), &added));
    QCOMPARE(added, "unchanged");
    QCOMPARE(m_Messages, QStringList{message});
    // Neither failure asks for another name.
    QVERIFY(m_Questions.isEmpty());
  }

  // --- Group dialog ---

  void groupDialogLeavesThenJoins() {
    // The members come from the group's users; the others are the remaining users, matched without
    // regard to case, so "BOB/PC2" counts as the member bob/pc2.
    m_Note->group_users = {{"ann", "pc1", true}, {"bob", "pc2", false}, {"eve", "pc5", false}};
    m_Admin->users = {CFakeQuilladmin::User("ann", "pc1", 0, false, false, true),
                      CFakeQuilladmin::User("BOB", "PC2", 0, false, false, true),
                      CFakeQuilladmin::User("cid", "pc3", 0, false, false, true),
                      CFakeQuilladmin::User("dan", "pc4", 0, false, false, true)};
    QWidget parent;
    WhenOpened(&parent, "group", [](QDialog* dialog) {
      QCOMPARE(dialog->windowTitle(), "staff Group");
      QCOMPARE(Rows(dialog, "members"), (QStringList{"ann/pc1", "bob/pc2", "eve/pc5"}));
      QCOMPARE(Rows(dialog, "others"), (QStringList{"cid/pc3", "dan/pc4"}));
      SelectRows(dialog, "members", {"bob/pc2", "eve/pc5"});
      Click(dialog, "remove");
      SelectRows(dialog, "others", {"cid/pc3", "dan/pc4"});
      Click(dialog, "add");
      Click(dialog, "1");
    });
    RunGroupDialog(&parent, m_Note.Get(), m_Admin.Get(), "staff");

    // Leaves are sent before joins here, each in the order chosen.
    QCOMPARE(m_Note->calls.All(), (Calls{"GetGroupUsers staff", "GroupUserUnSubscribe bob/pc2 staff",
                                   "GroupUserUnSubscribe eve/pc5 staff", "GroupUserSubscribe cid/pc3 staff",
                                   "GroupUserSubscribe dan/pc4 staff"}));
    QVERIFY(m_Messages.isEmpty());
  }

  void groupDialogReportsFailedChange() {
    m_Note->group_users = {{"ann", "pc1", true}, {"bob", "pc2", false}};
    m_Admin->users = {CFakeQuilladmin::User("cid", "pc3", 0, false, false, true),
                      CFakeQuilladmin::User("dan", "pc4", 0, false, false, true)};
    m_Note->group_user_change_ok = false;
    QWidget parent;
    WhenOpened(&parent, "group", [](QDialog* dialog) {
      SelectRows(dialog, "members", {"ann/pc1", "bob/pc2"});
      Click(dialog, "remove");
      SelectRows(dialog, "others", {"cid/pc3", "dan/pc4"});
      Click(dialog, "add");
      Click(dialog, "1");
    });
    RunGroupDialog(&parent, m_Note.Get(), m_Admin.Get(), "staff");

    // Each run stops at its first failure: one leave and one join tried, one message shown.
    QCOMPARE(m_Note->calls.All(), (Calls{"GetGroupUsers staff", "GroupUserUnSubscribe ann/pc1 staff",
                                   "GroupUserSubscribe cid/pc3 staff"}));
    QCOMPARE(m_Messages, QStringList{text::kGroupMembersUpdateFailed});
  }

  void groupDialogLoadFailures_data() {
    QTest::addColumn<bool>("members_ok");
    QTest::addColumn<bool>("users_ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("members") << false << true << QString(text::kGroupsLoadFailed);
    QTest::newRow("users") << true << false << QString(text::kUsersLoadFailed);
  }
  void groupDialogLoadFailures() {
    QFETCH(bool, members_ok);
    QFETCH(bool, users_ok);
    QFETCH(QString, message);
    // Either load failing reports it and opens no dialog.
    m_Note->group_users_ok = members_ok;
    m_Admin->users_ok = users_ok;
    QWidget parent;
    RunGroupDialog(&parent, m_Note.Get(), m_Admin.Get(), "staff");  // opens nothing
    QCOMPARE(m_Messages, QStringList{message});
    QVERIFY(!HasCall(m_Note->calls.All(), "GroupUser"));
  }

  // --- Note Detail ---

  void noteDetailShowsArchivedNote_data() {
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("users");  // user/machine
    QTest::addColumn<QString>("to");
    // Groups come first, then user/machine pairs, joined by a comma and a blank; a note naming
    // nobody shows "<everybody>".
    QTest::newRow("groups then users") << QStringList{"staff", "ops"} << QStringList{"bob/pc2"}
                                       << "staff, ops, bob/pc2";
    QTest::newRow("users only") << QStringList{} << QStringList{"bob/pc2", "cid/pc3"} << "bob/pc2, cid/pc3";
    QTest::newRow("nobody named") << QStringList{} << QStringList{} << "<everybody>";
  }
  void noteDetailShowsArchivedNote() {
    QFETCH(QStringList, groups);
    QFETCH(QStringList, users);
    QFETCH(QString, to);
    std::vector<std::string> group_names;
    for (const QString& g : groups) group_names.push_back(g.toStdString());
    std::vector<std::pair<std::string, std::string>> addressed;
    for (const QString& u : users)
      addressed.emplace_back(u.section('/', 0, 0).toStdString(), u.section('/', 1).toStdString());
    // 14 November 2023, 22:13:20 UTC.
    m_Admin->details[7] =
        CFakeQuilladmin::NoteDetail(7, "ann/pc1", 1700000000, group_names, addressed, "Lunch at one?");
    QWidget parent;
    WhenOpened(&parent, "noteDetail", [&](QDialog* dialog) {
      QCOMPARE(dialog->windowTitle(), "Note Detail");
      QCOMPARE(Control<QLineEdit>(dialog, "sender")->text(), "ann/pc1");
      // The date has two spaces before a 24-hour time, shown in UTC as set in initTestCase.
      QCOMPARE(Control<QLineEdit>(dialog, "sent")->text(), "11/14/2023  22:13");
      QCOMPARE(Control<QLineEdit>(dialog, "to")->text(), to);
      QCOMPARE(Control<QPlainTextEdit>(dialog, "text")->toPlainText(), "Lunch at one?");
      Click(dialog, "1");
    });
    RunNoteDetailDialog(&parent, m_Admin.Get(), 7);
    QCOMPARE(m_Admin->calls.All(), Calls{"GetNoteDetail 7"});
    QVERIFY(m_Messages.isEmpty());
  }

  void noteDetailFailure() {
    QWidget parent;
    // Id 8 has no archived detail, so only the failure is reported.
    RunNoteDetailDialog(&parent, m_Admin.Get(), 8);  // not archived: opens nothing
    QCOMPARE(m_Messages, QStringList{text::kNoteDetailFailed});
  }

  void noteDetailReadsOnlyWhatTheBlocksHold() {
    CFakeQuilladmin::Detail d =
        CFakeQuilladmin::NoteDetail(7, "ann/pc1", 60, {"staff"}, {{"bob", "pc2"}}, "Lunch");
    // Counts and a text length beyond what the server handed over, and a
    // text block whose first word is zero.
    platform::PutFixed32(d.groups, 0, 1000);
    platform::PutFixed32(d.users, 0, 1000);
    platform::PutFixed32(d.text, 0, 5000);
    // Only what each block holds is read, however large the counts claim to be; a time of 60
    // seconds shows as 00:01.
    ArchivedNoteDetail shown = ReadArchivedNoteDetail(d.header, d.text, d.groups, d.users);
    QCOMPARE(shown.to, "staff, bob/pc2");
    QCOMPARE(shown.text, "Lunch");
    QCOMPARE(shown.sent, "1/1/1970  00:01");
    platform::PutFixed32(d.text, 0, 0);
    // A zero text length gives an empty text; an empty group block and a three-byte user block
    // give nobody, so "<everybody>".
    QCOMPARE(ReadArchivedNoteDetail(d.header, d.text, {}, {1, 2, 3}).text, "");
    QCOMPARE(ReadArchivedNoteDetail(d.header, d.text, {}, {1, 2, 3}).to, "<everybody>");
  }

 private:
  // Texts shown and questions asked, recorded by the handlers set in init.
  QStringList m_Messages, m_Questions;
  // Answers handed out to the questions in order.
  std::deque<bool> m_Answers;
  platform::ComPtr<CFakeNote> m_Note;
  platform::ComPtr<CFakeQuilladmin> m_Admin;
  UserEntry m_Ann;
};

QTEST_MAIN(AdminDialogsTest)
#include "admin_dialogs_test.moc"
