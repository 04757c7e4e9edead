// The Preferences and Groups dialogs, the Fonts and Color commands and the
// group cache, driven as a user drives them, over a throw-away machine root
// and an INote fake.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "desktop/autostart.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/prefs/appearance_commands.h"
#include "desktop/prefs/group_name_list.h"
#include "desktop/prefs/groups_dialog.h"
#include "desktop/prefs/preferences_dialog.h"
#include "platform/com/com_ptr.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/client_settings.h"
#include "shared/gui/testing/fake_note.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"

using Names = std::vector<std::string>;

namespace {

// Writes a full server record with the given name, IP address and multicast group plus fixed port
// and hop values, and returns it so a test can compare what the dialog later stores against it
// field by field.
SrvInfo StoredServerInfo(const std::string& name, const std::string& ip, const std::string& multicast) {
  SrvInfo info;
  info.set_szSrvMachName(name);
  info.set_szSrvIPAddr(ip);
  info.set_szMCastAddr(multicast);
  info.set_SrvUdpPort(51873);
  info.set_MCastHops(50);
  CClientSettings::WriteServerInfo(info);
  return info;
}

// All zero when none is stored.
SrvInfo ServerInfoNow() {
  SrvInfo info;
  CClientSettings::ReadServerInfo(&info);
  return info;
}

}  // namespace

// Each private slot is one scenario; QtTest runs init before and cleanup after every slot, so each
// starts from a cleared machine, empty message and beep records and a new fake note.
class PrefsTest : public QObject {
  Q_OBJECT

 private slots:
  // Both handlers replace the real message box and beep, so refusals are recorded in order instead
  // of blocking the test on a modal window.
  void init() {
    m_Machine.Clear();
    m_Messages.clear();
    m_Beeps = 0;
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
    user_alerts::SetBeepHandler([this] { ++m_Beeps; });
    m_Note = platform::ComPtr<CFakeNote>(new CFakeNote);
  }
  // Null handlers and pickers hand alerts and pickers back to their default path, so no fake
  // outlives the slot that set it.
  void cleanup() {
    user_alerts::SetMessageHandler(nullptr);
    user_alerts::SetBeepHandler(nullptr);
    appearance_pickers::SetFontPicker(nullptr);
    appearance_pickers::SetColorPicker(nullptr);
    m_Note.Reset();
  }

  // The dialog reads its values when constructed. With no server record, the multicast edit shows
  // a built-in group and the name edit falls back to the separately stored server name. Once a
  // record exists, both edits come from the record instead.
  void preferencesOpenFromStoredValues() {
    CDesktopSettings::SetSwitch(desktop_value::kAlwaysOnTop, true);
    CDesktopSettings::SetSwitch(desktop_value::kBeepOnNewMsg, false);
    CClientSettings::SetServerName("fallback");
    {
      CPreferencesDialog dialog;
      QVERIFY(!Control<QCheckBox>(&dialog, "1000")->isChecked());
      QVERIFY(Control<QCheckBox>(&dialog, "1001")->isChecked());
      QVERIFY(Control<QCheckBox>(&dialog, "1002")->isChecked());
      QVERIFY(!Control<QCheckBox>(&dialog, "1011")->isChecked());
      QCOMPARE(Control<QLineEdit>(&dialog, "1025")->text(), "225.45.235.34");
      QCOMPARE(Control<QLineEdit>(&dialog, "1026")->text(), "fallback");
    }
    // The first dialog has been destroyed by now, and the record's name takes precedence over the
    // "fallback" name stored earlier.
    StoredServerInfo("notesrv", "10.1.1.1", "239.9.9.9");
    CPreferencesDialog dialog;
    QCOMPARE(Control<QLineEdit>(&dialog, "1025")->text(), "239.9.9.9");
    QCOMPARE(Control<QLineEdit>(&dialog, "1026")->text(), "notesrv");
  }

  // OK with both edits untouched stores only the toggled switches. It writes no server record and
  // no server name, and shows no restart message; ServerInfoNow still equals a default record.
  void preferencesUntouchedEditsStoreOnlySwitches() {
    CPreferencesDialog dialog;
    dialog.show();
    // After Clear, 1000 starts checked and 1011 unchecked. The expected results show this:
    // toggling them leaves the new-message beep off and stealth mode on.
    Toggle(&dialog, "1000");
    Toggle(&dialog, "1011");
    Click(&dialog, "1");
    QCOMPARE(dialog.result(), QDialog::Accepted);
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kBeepOnNewMsg));
    QVERIFY(CDesktopSettings::Switch(desktop_value::kSealthMode));
    QVERIFY(m_Messages.isEmpty());
    QCOMPARE(ServerInfoNow(), SrvInfo());
    QCOMPARE(CClientSettings::ServerName(), "");
  }

  void preferencesMulticastAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // empty: accepted
    QTest::addColumn<QString>("stored");
    const QString invalid = text::kInvalidMulticast;
    QTest::newRow("lowest") << "224.0.1.0" << "" << "224.0.1.0";
    QTest::newRow("highest") << "239.255.255.255" << "" << "239.255.255.255";
    QTest::newRow("fifth part ignored") << "224.1.2.3.4" << "" << "224.1.2.3.4";
    QTest::newRow("blanks trimmed") << "  230.1.2.3 " << "" << "230.1.2.3";
    QTest::newRow("local block") << "224.0.0.5" << invalid << "";
    QTest::newRow("below range") << "223.1.1.1" << invalid << "";
    QTest::newRow("above range") << "240.0.0.1" << invalid << "";
    QTest::newRow("three parts") << "224.1.1" << invalid << "";
    QTest::newRow("part over 255") << "224.1.1.256" << invalid << "";
    QTest::newRow("only blanks") << "   " << invalid << "";
    QTest::newRow("empty") << "" << QString(text::kMissingMulticast) << "";
  }
  // Every row toggles 1001 first, so the test can show the switch is stored even when the address
  // is refused. An accepted address closes the dialog with the restart notice and no beep. A
  // refused one keeps the dialog open, shows one message, beeps once and puts focus back on the
  // multicast edit.
  void preferencesMulticastAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    CPreferencesDialog dialog;
    dialog.show();
    // The focus check on a refused row needs the dialog to be the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Toggle(&dialog, "1001");
    Type(&dialog, "1025", typed);
    Click(&dialog, "1");

    // The switches are kept whatever becomes of the address.
    QVERIFY(CDesktopSettings::Switch(desktop_value::kAlwaysOnTop));
    // On a refused row no record was ever written after init, so the field reads as the empty
    // default.
    QCOMPARE(ServerInfoNow().szMCastAddr(), stored.toStdString());
    if (refusal.isEmpty()) {
      QCOMPARE(dialog.result(), QDialog::Accepted);
      QCOMPARE(m_Messages, QStringList{text::kRestartForNetwork});
      QCOMPARE(m_Beeps, 0);
    } else {
      QVERIFY(dialog.isVisible());
      QCOMPARE(m_Messages, QStringList{refusal});
      QCOMPARE(dialog.focusWidget(), Control(&dialog, "1025"));
      QCOMPARE(m_Beeps, 1);
    }
  }

  // Columns are the typed name, what the separately stored server name keeps, and the record's
  // name field. In the long row, 60 'a' plus 40 'b' makes 100 characters. The server name keeps
  // all 100, while the record keeps only the first 40, all 'a'.
  void preferencesServerNameChanged_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("in_record");
    QTest::newRow("trimmed") << " newsrv  " << "newsrv" << "newsrv";
    const QString long_name = QString(60, 'a') + QString(40, 'b');
    QTest::newRow("longer than the record holds") << long_name << long_name << QString(40, 'a');
  }
  // Starting from a stored record shows which fields a new name rewrites. The name is set,
  // possibly cut, and the IP text is emptied. Port, hops and multicast group come through
  // unchanged, because the multicast edit showed the record's own group.
  void preferencesServerNameChanged() {
    QFETCH(QString, typed);
    QFETCH(QString, whole);
    QFETCH(QString, in_record);
    SrvInfo before = StoredServerInfo("oldsrv", "10.0.0.5", "239.1.1.1");
    CPreferencesDialog dialog;
    dialog.show();
    Type(&dialog, "1026", typed);
    Click(&dialog, "1");

    QCOMPARE(dialog.result(), QDialog::Accepted);
    QCOMPARE(m_Messages, QStringList{text::kRestartForNetwork});
    QCOMPARE(CClientSettings::ServerName(), whole.toStdString());
    SrvInfo expected = before;
    expected.set_szSrvMachName(in_record.toStdString());
    expected.set_szSrvIPAddr("");
    // Only the name changed and the address text was cleared; the fields
    // behind the name are intact.
    QCOMPARE(ServerInfoNow(), expected);
  }

  // A blank name is refused even though the typed group is valid, and neither part of the network
  // setting is stored. The record and the separate server name both stay as before. Focus goes to
  // the name edit, with one message and one beep.
  void preferencesBlankServerNameStoresNoNetworkChange() {
    SrvInfo before = StoredServerInfo("oldsrv", "10.0.0.5", "239.1.1.1");
    CClientSettings::SetServerName("oldsrv");
    CPreferencesDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Type(&dialog, "1025", "230.4.4.4");
    Type(&dialog, "1026", "    ");
    Click(&dialog, "1");

    QVERIFY(dialog.isVisible());
    QCOMPARE(m_Messages, QStringList{text::kMissingServerName});
    QCOMPARE(dialog.focusWidget(), Control(&dialog, "1026"));
    QCOMPARE(m_Beeps, 1);
    QCOMPARE(ServerInfoNow(), before);
    QCOMPARE(CClientSettings::ServerName(), "oldsrv");
  }

  // With an engine, OK makes RunPreferencesCommand return true and sends the stored switches to
  // the note off the window's thread. Cancel returns false, sends nothing and stores no switch.
  void preferencesCommandSendsStoredSwitches() {
    QWidget parent;
    CDesktopSettings::SetSwitch(desktop_value::kCanChangePrefs, true);
    // The act runs on dialog 131 once the command opens it modally, and must end with a button
    // click; "1" is OK and "2" is Cancel.
    WhenOpened(&parent, "131", [](QDialog* dialog) {
      Toggle(dialog, "1000");
      Toggle(dialog, "1001");
      QVERIFY(Checked(dialog, "1012"));  // desktop notifications are on until turned off
      Toggle(dialog, "1012");
      Click(dialog, "1");
    });
    QVERIFY(RunPreferencesCommand(&parent, m_Note.Get()));
    Settle();  // sent off the window's thread
    QCOMPARE(m_Note->set_prefs, (std::vector<int32_t>{0, 1, 0, 1, 1}));  // the server keeps no notification switch
    QVERIFY(!CDesktopSettings::Switch(desktop_value::kNotifyOnNewMsg));

    // Clearing the recorded calls lets the cancel check see only what the second run did.
    m_Note->calls.Clear();
    WhenOpened(&parent, "131", [](QDialog* dialog) {
      Toggle(dialog, "1002");
      Click(dialog, "2");
    });
    // Toggling 1002 and then cancelling leaves go-to-top on and leaves the engine idle with no
    // calls.
    QVERIFY(!RunPreferencesCommand(&parent, m_Note.Get()));
    QVERIFY(engine_calls::Idle());
    QVERIFY(m_Note->calls.All().empty());
    QVERIFY(CDesktopSettings::Switch(desktop_value::kGotoTopOnNewMsg));
  }

  // A null note means no engine, and RunPreferencesCommand still returns true on OK. Turning 1013
  // on writes quillet.desktop with its Exec line, and turning it off again deletes the file.
  void startAtLoginWritesAndRemovesTheAutostartEntry() {
    QTemporaryDir config;
    // The variable is set before any autostart call, so the entry path falls inside the temporary
    // folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QString entry = config.path() + "/autostart/quillet.desktop";
    QWidget parent;
    auto toggle = [&] {
      WhenOpened(&parent, "131", [](QDialog* dialog) {
        Toggle(dialog, "1013");
        Click(dialog, "1");
      });
      QVERIFY(RunPreferencesCommand(&parent, nullptr));
    };
    QVERIFY(!autostart::Enabled());  // off until the user turns it on
    toggle();
    QFile written(entry);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QByteArray content = written.readAll();
    QVERIFY(content.startsWith("[Desktop Entry]\n"));
    QVERIFY(content.contains("\nExec=quillet\n"));
    QVERIFY(autostart::Enabled());
    toggle();
    QVERIFY(!QFile::exists(entry));

    // A folder that cannot be made is said, and the other settings still go in.
    QVERIFY(QDir(config.path() + "/autostart").removeRecursively());
    // A plain file with the folder's name keeps the autostart folder from being created. The next
    // toggle fails to write, and the message names the entry path while the dialog still closes
    // with OK.
    QFile blocker(config.path() + "/autostart");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    toggle();
    QCOMPARE(m_Messages, QStringList{QString(text::kAutostartFailed).arg(entry)});
    qunsetenv("XDG_CONFIG_HOME");
  }

  // Each case pairs a stored note colour with the text colour expected over it: light colours take
  // black text and dark ones white. Stored colours keep red in the low byte, so 0x00800000 is the
  // navy case.
  void textOnTheNoteColourIsReadable() {
    const std::pair<uint32_t, QColor> cases[] = {{CDesktopSettings::kDefaultNoteColor, Qt::black},
                                                 {0x00FFFFFF, Qt::black},
                                                 {0x00800000, Qt::white},  // navy
                                                 {0x00000000, Qt::white},
                                                 {0x0000FF00, Qt::black}};  // bright green
    for (const auto& [note_color, text] : cases) QCOMPARE(ReadableTextOn(ColorFromNoteColor(note_color)), text);
  }

  // The picker opens on the current note colour. The chosen QColor(0x11, 0x22, 0x33) is stored as
  // 0x00332211, with red in the lowest byte and blue in the third. An empty answer makes the
  // command return false and keep the stored colour, and the next open shows the colour chosen
  // before.
  void colorStoredRedInLowByte() {
    std::optional<QColor> shown;
    std::optional<QColor> answer = QColor(0x11, 0x22, 0x33);
    appearance_pickers::SetColorPicker([&](QWidget*, const QColor& initial) {
      shown = initial;
      return answer;
    });
    QVERIFY(RunColorCommand(nullptr));
    QCOMPARE(*shown, QColor(0xFF, 0xFF, 0x80));  // the fresh account's light yellow
    QCOMPARE(CDesktopSettings::NoteColor(), 0x00332211u);

    answer.reset();
    QVERIFY(!RunColorCommand(nullptr));
    QCOMPARE(*shown, QColor(0x11, 0x22, 0x33));
    QCOMPARE(CDesktopSettings::NoteColor(), 0x00332211u);
  }

  // The chosen font is stored as FontInfo: pixel size 15 becomes height -15, bold becomes weight
  // 700, and italic and underline become flags. Cancelling returns false, leaves the stored info
  // equal, and had opened the picker on the stored family.
  void fontStoredAsFontInfo() {
    QFont chosen("DejaVu Sans");
    chosen.setPixelSize(15);
    chosen.setBold(true);
    chosen.setItalic(true);
    chosen.setUnderline(true);
    std::optional<QFont> answer = chosen;
    std::optional<QFont> shown;
    appearance_pickers::SetFontPicker([&](QWidget*, const QFont& initial) {
      shown = initial;
      return answer;
    });
    QVERIFY(RunFontCommand(nullptr));
    FontInfo info;
    QVERIFY(CDesktopSettings::ReadFontInfo(&info));
    QCOMPARE(info.face_name(), "DejaVu Sans");
    QCOMPARE(info.height(), -15);
    QCOMPARE(info.weight(), 700);
    QVERIFY(info.italic() && info.underline() && !info.strike_out());

    answer.reset();
    QVERIFY(!RunFontCommand(nullptr));
    QCOMPARE(shown->family(), "DejaVu Sans");  // opened on the stored font
    FontInfo after;
    QVERIFY(CDesktopSettings::ReadFontInfo(&after));
    QCOMPARE(after, info);
  }

  // Names are compared ignoring case and appear cut to 50 characters. Adding 50 'x' plus "tail"
  // keeps 50 'x', Contains still finds the full name, and 50 'X' is refused as its duplicate.
  // FetchSubscribed replaces the whole list and drops "chess" as a repeat of "Chess". A failed
  // fetch returns false and leaves the list as it was.
  void groupNameListIsCaseInsensitiveAndBounded() {
    CGroupNameList list;
    QVERIFY(list.Add("Staff"));
    QVERIFY(!list.Add("STAFF"));
    QVERIFY(list.Add("Golf"));
    QVERIFY(list.Contains("golf"));
    QVERIFY(!list.Contains("Chess"));
    const std::string long_name = std::string(50, 'x') + "tail";
    QVERIFY(list.Add(long_name));
    QVERIFY(list.Contains(long_name));
    QVERIFY(!list.Add(std::string(50, 'X')));
    QCOMPARE(list.Names(), (Names{"Staff", "Golf", std::string(50, 'x')}));

    m_Note->my_groups = {"Chess", "chess", "Go"};
    QVERIFY(list.FetchSubscribed(m_Note.Get()));
    QCOMPARE(list.Names(), (Names{"Chess", "Go"}));
    m_Note->my_groups_ok = false;
    QVERIFY(!list.FetchSubscribed(m_Note.Get()));
    QCOMPARE(list.Names(), (Names{"Chess", "Go"}));
    list.Clear();
    QVERIFY(list.Names().empty());
  }

  // The mine list (1028) shows the given groups in their given case. The available list (1029)
  // holds the remaining groups, compared ignoring case, in the order of all groups. The first row
  // of each list starts selected. 1031 appends the selected available rows to mine, as does a
  // double-click, and 1032 moves rows back. MyGroups returns the mine list in order.
  void groupsDialogListsAndMoves() {
    CGroupsDialog dialog({"Sales", "Staff", "Golf", "Chess"}, {"staff", "Golf"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* mine = Control<QListWidget>(&dialog, "1028");
    auto* available = Control<QListWidget>(&dialog, "1029");
    QCOMPARE(Rows(&dialog, "1028"), (QStringList{"staff", "Golf"}));
    QCOMPARE(Rows(&dialog, "1029"), (QStringList{"Sales", "Chess"}));
    QCOMPARE(mine->selectedItems().first()->text(), "staff");
    QCOMPARE(available->selectedItems().first()->text(), "Sales");

    SelectRows(&dialog, "1029", {"Chess"});
    Click(&dialog, "1031");
    // Once Sales moves, the available list is empty. The next 1031 click therefore has nothing
    // selected: it shows kNoGroupSelected and focuses the available list.
    DoubleClickRow(&dialog, "1029", "Sales");
    QCOMPARE(Rows(&dialog, "1028"), (QStringList{"staff", "Golf", "Chess", "Sales"}));
    QVERIFY(available->selectedItems().isEmpty());
    Click(&dialog, "1031");
    QCOMPARE(m_Messages, QStringList{text::kNoGroupSelected});
    QCOMPARE(dialog.focusWidget(), available);

    SelectRows(&dialog, "1028", {"Golf"});
    Click(&dialog, "1032");
    QCOMPARE(Rows(&dialog, "1029"), QStringList{"Golf"});
    QCOMPARE(mine->selectedItems().first()->text(), "staff");  // row 0 after a move
    QCOMPARE(dialog.MyGroups(), (Names{"staff", "Chess", "Sales"}));
  }

  // With no groups, the available list holds only the kNoGroups placeholder and is disabled, as
  // are both move buttons. MyGroups stays empty, so the placeholder is never returned as a group.
  void groupsDialogWithoutGroups() {
    CGroupsDialog dialog({}, {});
    auto* available = Control<QListWidget>(&dialog, "1029");
    QCOMPARE(Rows(&dialog, "1029"), QStringList{text::kNoGroups});
    QVERIFY(!available->isEnabled());
    QVERIFY(!Control(&dialog, "1031")->isEnabled());
    QVERIFY(!Control(&dialog, "1032")->isEnabled());
    QVERIFY(dialog.MyGroups().empty());
  }

  // On OK, the command subscribes the added groups in order and unsubscribes the removed ones,
  // then refetches the subscribed groups into the cache. The fake refuses Sales, so Chess is never
  // sent, yet Golf and Go are still left. No local message is shown for the refusal.
  void groupsCommandJoinsAndLeavesTheChangedGroups() {
    m_Note->all_groups = {"Sales", "Staff", "Golf", "Chess", "Go"};
    m_Note->my_groups = {"Staff", "Golf", "Go"};
    m_Note->refused_groups = {"Sales"};
    CGroupNameList cache;
    QVERIFY(cache.FetchSubscribed(m_Note.Get()));
    // Clearing here keeps the cache's own fetch out of the checked calls.
    m_Note->calls.Clear();
    QWidget parent;
    WhenGroupsOpen(&parent, [](QDialog* dialog) {
      Click(dialog, "1031");  // Sales, row 0
      SelectRows(dialog, "1029", {"Chess"});
      Click(dialog, "1031");
      DoubleClickRow(dialog, "1028", "Golf");
      SelectRows(dialog, "1028", {"Go"});
      Click(dialog, "1032");
      Click(dialog, "1");
    });
    QStringList local;
    RunGroupsCommand(&parent, m_Note.Get(), &cache, [&](const QString& text) { local << text; });
    Settle();

    // Joining stops at the refused Sales; leaving runs all the same.
    QCOMPARE(m_Note->calls.All(), (Names{"GetAllGroups", "GetMySubscribedGroups", "GroupSubscribe Sales",
                                   "GroupUnSubscribe Golf", "GroupUnSubscribe Go", "GetMySubscribedGroups"}));
    QCOMPARE(cache.Names(), Names{"Staff"});
    QVERIFY(local.isEmpty());

    m_Note->refused_groups.clear();
    m_Note->calls.Clear();
    // The mine list now holds only Staff, so the available list is Sales, Golf, Chess, Go. Row 0
    // is reselected after each move, so two 1031 clicks add Sales and then Golf.
    WhenGroupsOpen(&parent, [](QDialog* dialog) {
      Click(dialog, "1031");
      Click(dialog, "1031");
      Click(dialog, "1");
    });
    RunGroupsCommand(&parent, m_Note.Get(), &cache, [&](const QString& text) { local << text; });
    Settle();
    QCOMPARE(m_Note->subscribed, (Names{"Sales", "Golf"}));
    QCOMPARE(cache.Names(), (Names{"Staff", "Sales", "Golf"}));
  }

  // Cancelling after moves both ways makes only the two opening fetches. Nothing is joined, left
  // or refreshed, the cache keeps Staff, and the local handler fails the test if it is ever
  // called.
  void groupsCommandCancelChangesNothing() {
    m_Note->all_groups = {"Sales", "Staff"};
    m_Note->my_groups = {"Staff"};
    CGroupNameList cache;
    cache.Add("Staff");
    QWidget parent;
    WhenGroupsOpen(&parent, [](QDialog* dialog) {
      Click(dialog, "1031");
      Click(dialog, "1032");
      Click(dialog, "2");
    });
    RunGroupsCommand(&parent, m_Note.Get(), &cache, [](const QString&) { QFAIL("local message"); });
    Settle();
    QCOMPARE(m_Note->calls.All(), (Names{"GetAllGroups", "GetMySubscribedGroups"}));
    QCOMPARE(cache.Names(), Names{"Staff"});
  }

  // Each row fails one engine list: all groups or my groups before the dialog opens, or my groups
  // on the refresh after OK.
  void groupsCommandReportsMissingLists_data() {
    QTest::addColumn<bool>("all_ok");
    QTest::addColumn<bool>("mine_ok");
    QTest::addColumn<bool>("refresh_ok");
    QTest::newRow("all groups") << false << true << true;
    QTest::newRow("my groups") << true << false << true;
    QTest::newRow("refresh") << true << true << false;
  }
  // Whichever list fails, exactly one kGroupsUnavailable message reaches the local handler and the
  // cache keeps "Old". The act switches my_groups_ok to refresh_ok, so only the refresh fails in
  // the third row.
  void groupsCommandReportsMissingLists() {
    QFETCH(bool, all_ok);
    QFETCH(bool, mine_ok);
    QFETCH(bool, refresh_ok);
    m_Note->all_groups = {"Sales"};
    m_Note->groups_ok = all_ok;
    m_Note->my_groups_ok = mine_ok;
    CGroupNameList cache;
    cache.Add("Old");
    QWidget parent;
    bool opened = false;
    // Answers the dialog when it opens; a list that failed must keep it shut.
    WhenGroupsOpen(&parent, [&](QDialog* dialog) {
      opened = true;
      m_Note->my_groups_ok = refresh_ok;
      dialog->accept();
    });
    QStringList local;
    RunGroupsCommand(&parent, m_Note.Get(), &cache, [&](const QString& text) { local << text; });
    Settle();
    QCOMPARE(opened, all_ok && mine_ok);
    QCOMPARE(local, QStringList{text::kGroupsUnavailable});
    QCOMPARE(cache.Names(), Names{"Old"});
  }

 private:
  // Lets the engine calls asked so far return and their results reach the windows.
  static void Settle() {
    // qWaitFor keeps processing events while it polls for up to 30000 ms. qFatal ends the whole
    // run instead of letting later checks read calls still pending.
    if (!QTest::qWaitFor([] { return engine_calls::Idle(); }, 30000)) qFatal("engine calls never returned");
  }
  // Runs act on the Groups dialog when it opens over parent, which is once
  // the lists came back from the engine thread; act must close it.
  static void WhenGroupsOpen(QWidget* parent, std::function<void(QDialog*)> act) {
    // The dialog opens modally inside the call under test, so only a timer firing from its event
    // loop can reach it. The timer is parented to parent and goes with it if the dialog never
    // opens.
    auto* poll = new QTimer(parent);
    QObject::connect(poll, &QTimer::timeout, parent, [poll, act] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // Modal widgets other than dialog 142 are skipped until the Groups dialog appears.
      if (!dialog || dialog->objectName() != "142") return;
      // Stopping before act runs keeps act's own event processing from entering this handler
      // again.
      poll->stop();
      poll->deleteLater();
      act(dialog);
      // A dialog that act left open is rejected so the command can return, and then the test
      // fails.
      if (!dialog->isVisible()) return;
      dialog->reject();
      QFAIL("dialog left open");
    });
    poll->start(1);
  }

  platform::testing::ScopedMachine m_Machine;
  platform::ComPtr<CFakeNote> m_Note;
  // Text given to the message handler, in the order shown.
  QStringList m_Messages;
  int m_Beeps = 0;
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(PrefsTest)
#include "prefs_test.moc"
