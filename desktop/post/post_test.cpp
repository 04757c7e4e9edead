// The Post command and its dialogs driven as a user would, on an INote fake.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/post/address_list.h"
#include "desktop/post/group_members_dialog.h"
#include "desktop/post/note_address_dialog.h"
#include "desktop/post/note_text_dialog.h"
#include "desktop/post/post_command.h"
#include "platform/com/com_ptr.h"
#include "shared/gui/testing/fake_note.h"
#include "shared/gui/testing/window_driver.h"
#include "shared/gui/user_alerts.h"

namespace {

// The fake, also noting whether the destinations came as an empty VARIANT.
class CPostFake : public CFakeNote {
 public:
  // One VARTYPE per BroadcastNote call, in call order.
  std::vector<platform::VARTYPE> destination_types;

  platform::HRESULT BroadcastNote(platform::VARIANT* pNote, platform::VARIANT* pDestGroups, int32_t lGroupNum,
                                  int32_t lGroupNameLen, uint32_t* lpRetCode) override {
    // Records the destination VARIANT's type, then leaves the post itself to the base fake.
    destination_types.push_back(pDestGroups->vt);
    return CFakeNote::BroadcastNote(pNote, pDestGroups, lGroupNum, lGroupNameLen, lpRetCode);
  }
};

// Turns entries into display forms, in order, so lists of entries compare as strings.
std::vector<std::string> Names(const std::vector<AddressEntry>& entries) {
  std::vector<std::string> names;
  for (const AddressEntry& e : entries) names.push_back(DisplayForm(e));
  return names;
}

}  // namespace

class PostTest : public QObject {
  Q_OBJECT

 public slots:
  // Registered as the file URL handler in the help test, so opening help records the URL instead
  // of launching a viewer.
  void recordUrl(const QUrl& url) { m_Urls << url; }

 private:
  // A fresh fake for each test, made in init and released in cleanup.
  platform::ComPtr<CPostFake> m_Fake;
  // Every message text the dialogs show, captured by the handler set in init.
  QStringList m_Messages;
  QList<QUrl> m_Urls;
  // Beeps counted by the handler set in init.
  int m_Beeps = 0;

  // A Note Text dialog on its own lists, shown without a modal loop.
  struct TextDialog {
    // The lists are declared before the dialog, and members are destroyed in reverse order, so the
    // dialog goes first and never outlives the lists it points to.
    CAddressList chosen, available;
    std::unique_ptr<CNoteTextDialog> dialog;
  };
  std::unique_ptr<TextDialog> OpenNoteText(bool read_block = true) {
    auto open = std::make_unique<TextDialog>();
    open->dialog = std::make_unique<CNoteTextDialog>(m_Fake.Get(), read_block, &open->chosen, &open->available);
    // show rather than exec keeps the test running. Settle then waits for the address fetch, so
    // the lists are full on return.
    open->dialog->show();
    Settle();
    return open;
  }
  // Lets the engine calls asked so far return and their results reach the dialogs.
  static void Settle() {
    // Fails the whole run after 30 seconds rather than hanging on an engine call that never
    // completes.
    if (!QTest::qWaitFor([] { return engine_calls::Idle(); }, 30000)) qFatal("engine calls never returned");
  }

  // Runs act on Group Members when it opens, which is once the members came
  // back from the engine thread; act must close it.
  static void WhenMembersOpen(std::function<void(CGroupMembersDialog*)> act) {
    // A 1 ms timer polls for the modal dialog, because the exec inside the members continuation
    // blocks until the dialog closes.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, act] {
      auto* members = qobject_cast<CGroupMembersDialog*>(QApplication::activeModalWidget());
      if (!members) return;
      poll->stop();
      poll->deleteLater();
      act(members);
      // If act left the dialog open, it is rejected so the run can go on, and the test fails.
      if (!members->isVisible()) return;
      members->reject();
      QFAIL("dialog left open");
    });
    poll->start(1);
  }

  // The Post command with what the user does in Note Text once its lists are in.
  void Post(std::function<void(CNoteTextDialog*)> act) {
    // This is set up before RunPostCommand, whose exec does not return until the dialog closes.
    WhenOpened<CNoteTextDialog>(nullptr, nullptr, [act](CNoteTextDialog* dialog) {
      Settle();
      QVERIFY(dialog->AddressesFetched());
      act(dialog);
    });
    RunPostCommand(nullptr, m_Fake.Get(), true);
  }
  // Types text (Enter for each line break) and presses Post Note.
  static void TypeAndPost(CNoteTextDialog* dialog, const QString& text) {
    auto* edit = Control<QPlainTextEdit>(dialog, "1015");
    QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Enter is pressed between lines rather than typing "\n", so each break goes through
      // keyPressEvent as real typing would.
      if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClicks(edit, lines[i]);
    }
    // Presses Post Note. Settle then lets the post's engine call and its continuation finish.
    Click(dialog, "1");
    Settle();
  }

 private slots:
  void init() {
    m_Fake = platform::ComPtr<CPostFake>(new CPostFake);
    // Three groups for read_block, one of which is also the user's own, and two logged-in users.
    m_Fake->all_groups = {"Sales", "R/D", "Staff"};
    m_Fake->my_groups = {"Staff"};
    m_Fake->active_users = {{"ann", "pc1"}, {"bob", "pc2"}};
    m_Messages.clear();
    m_Urls.clear();
    m_Beeps = 0;
    // These handlers replace real message boxes and beeps for the whole test.
    user_alerts::SetMessageHandler([this](QWidget*, const QString& text, user_alerts::Severity) { m_Messages << text; });
    user_alerts::SetBeepHandler([this] { ++m_Beeps; });
  }
  void cleanup() {
    // The handlers are reset so that no later code reports to this object.
    user_alerts::SetMessageHandler({});
    user_alerts::SetBeepHandler({});
    m_Fake = nullptr;
  }

  void addressListReusesFreedSlotsAndGrowsByAThousand() {
    CAddressList list;
    QCOMPARE(list.Capacity(), size_t{1000});
    // 1000 adds fill the first block exactly, so capacity stays 1000 until the 1001st add grows it
    // to 2000.
    for (int i = 0; i < 1000; ++i) list.Add(UserAddress("u" + std::to_string(i), "pc"));
    QCOMPARE(list.Capacity(), size_t{1000});
    list.Add(GroupAddress("Sales"));
    QCOMPARE(list.Capacity(), size_t{2000});

    // Case is ignored, so "U3" on "PC" frees "u3" on "pc".
    list.Remove(UserAddress("U3", "PC"));
    list.Remove(UserAddress("u4", "other"));  // the machine must match too
    list.Remove(GroupAddress("sales"));
    list.Remove(GroupAddress("u5"));  // a user's name is no group
    // Only one user was freed, leaving 999, and the group's removal left none.
    QCOMPARE(list.UserCount(), size_t{999});
    QCOMPARE(list.GroupCount(), size_t{0});
    list.Add(UserAddress("new", "pc9"));
    // The new entry takes the freed slot of "u3", index 3 among the users, not a place at the end.
    QCOMPARE(DisplayForm(list.Entries(kAddressUser)[3]), std::string("new/pc9"));
  }

  void addressListSendsUsersFirstAndReadsDisplayForms() {
    CAddressList list;
    list.Add(GroupAddress("Sales"));
    list.Add(UserAddress("ann", "pc1"));
    list.Add(GroupAddress("R/D"));
    list.Add(UserAddress("bob", "pc2"));
    std::vector<uint8_t> bytes = list.CopyOut();
    // Four entries at 94 bytes each give 376 bytes.
    QCOMPARE(bytes.size(), size_t{4 * 94});
    std::vector<std::string> sent;
    for (const AddressEntry& entry : platform::ReadRecords<AddressEntry>(bytes))
      sent.push_back(std::to_string(entry.type()) + ":" + DisplayForm(entry));
    // Users come first even though the adds interleaved, and each kind keeps its slot order. The
    // number before each colon is the entry's type.
    QCOMPARE(sent, (std::vector<std::string>{"1:ann/pc1", "1:bob/pc2", "2:Sales", "2:R/D"}));

    // A user's display form splits at the first slash, so everything after it lands in the machine
    // name.
    AddressEntry user = AddressFromDisplay("ann/pc1/x", kAddressUser);
    QCOMPARE(user.name(), std::string("ann"));
    QCOMPARE(user.machine(), std::string("pc1/x"));
    QCOMPARE(AddressFromDisplay("R/D", kAddressGroup), GroupAddress("R/D"));
  }

  void noteTextOffersGroupsByReadBlockThenUsers_data() {
    QTest::addColumn<bool>("read_block");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("groups");
    // Each row names the engine call that read_block should pick and the groups the fake answers
    // it with.
    QTest::newRow("all groups") << true << "GetAllGroups" << QStringList{"Sales", "R/D", "Staff"};
    QTest::newRow("own groups") << false << "GetMySubscribedGroups" << QStringList{"Staff"};
  }
  void noteTextOffersGroupsByReadBlockThenUsers() {
    QFETCH(bool, read_block);
    QFETCH(QString, call);
    QFETCH(QStringList, groups);
    auto open = OpenNoteText(read_block);
    // Exactly two engine calls are made, groups before users.
    QCOMPARE(m_Fake->calls.All(), (std::vector<std::string>{call.toStdString(), "GetActiveUsers"}));
    QStringList offered;
    for (const std::string& name : Names(open->available.Entries(kAddressGroup)))
      offered << QString::fromStdString(name);
    QCOMPARE(offered, groups);
    QCOMPARE(Names(open->available.Entries(kAddressUser)), (std::vector<std::string>{"ann/pc1", "bob/pc2"}));
    // The prompt carries the same limit the text box enforces.
    QCOMPARE(Control<QLabel>(open->dialog.get(), "1036")->text(), QString("Enter note text to post (max 500 chars):"));
    // Before any editing, the To line shows the constructor's wording.
    QCOMPARE(Control<QLineEdit>(open->dialog.get(), "1044")->text(), QString("<everyone>"));
    QCOMPARE(open->dialog->focusWidget(), Control<QWidget>(open->dialog.get(), "1015"));
    QVERIFY(m_Messages.isEmpty());
  }

  void failedListsAreReportedOnceAndTheDialogKeepsTheRest() {
    m_Fake->groups_ok = false;
    m_Fake->users_ok = false;
    auto open = OpenNoteText();
    // Both fetches fail, yet only the group message appears.
    QCOMPARE(m_Messages, QStringList{text::kNoGroupList});  // one box for a server that did not answer
    // Note Addresses is enabled even after a failure.
    QVERIFY(Control<QWidget>(open->dialog.get(), "1042")->isEnabled());
    m_Messages.clear();
    m_Fake->groups_ok = true;
    m_Fake->users_ok = false;
    auto again = OpenNoteText();
    QCOMPARE(m_Messages, QStringList{text::kNoUserList});
    // The groups that did come stay offered when only the users' fetch fails.
    QCOMPARE(again->available.GroupCount(), size_t{3});
  }

  void blankTextIsRefusedAndTheDialogStays() {
    auto open = OpenNoteText();
    auto* edit = Control<QPlainTextEdit>(open->dialog.get(), "1015");
    QTest::keyClicks(edit, "  ");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "   ");
    QTest::keyClick(edit, Qt::Key_Return);
    // Two lines of spaces and two Enters in all, none of which posted.
    QCOMPARE(edit->toPlainText(), QString("  \n   \n"));  // Enter starts a line, it does not post
    Click(open->dialog.get(), "1");
    QCOMPARE(m_Messages, QStringList{text::kEmptyNote});
    // The refusal beeps once. result() still reads Rejected because QDialog::accept was never
    // reached.
    QCOMPARE(m_Beeps, 1);
    QVERIFY(open->dialog->isVisible());
    QCOMPARE(open->dialog->result(), int(QDialog::Rejected));
    QCOMPARE(open->dialog->focusWidget(), edit);
  }

  void theTextBoxHoldsFiveHundredCharacters() {
    auto open = OpenNoteText();
    auto* edit = Control<QPlainTextEdit>(open->dialog.get(), "1015");
    // 499 characters plus Enter fill all 500. The "bc" that follows is refused, and so is the
    // second Enter, which is swallowed rather than pressing Post Note.
    QTest::keyClicks(edit, QString(499, 'a'));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "bc");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->toPlainText(), QString(499, 'a') + "\n");
    QVERIFY2(open->dialog->isVisible(), "a refused Enter must not post");

    edit->clear();
    // With 495 typed, 5 characters remain. CR LF counts as one, so "0123\n" fits and "56789" is
    // cut.
    QTest::keyClicks(edit, QString(495, 'a'));
    QApplication::clipboard()->setText("0123\r\n56789");
    edit->paste();
    QCOMPARE(edit->toPlainText(), QString(495, 'a') + "0123\n");
    edit->selectAll();
    edit->paste();  // replacing a selection frees its room
    // The whole 10-character paste fits once the selected 500 characters become room again.
    QCOMPARE(edit->toPlainText(), QString("0123\n56789"));
  }

  void nothingChosenGoesToEverybodyWithAnEmptyDestination() {
    Post([](CNoteTextDialog* dialog) {
      WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
        // Choosing a group and removing it leaves nothing chosen, yet the OK still rewrites the To
        // line.
        Click(address, "1048");  // Sales
        Click(address, "1053");
        Click(address, "1");
      });
      Click(dialog, "1042");
      // After an edit, an empty choice reads "<everybody>" rather than the opening wording.
      QCOMPARE(Control<QLineEdit>(dialog, "1044")->text(), QString("<everybody>"));
      // Trailing spaces and blank lines are trimmed; the leading spaces are kept.
      TypeAndPost(dialog, "  hello there \n\n ");
    });
    QCOMPARE(m_Fake->posts.size(), size_t{1});
    const CFakeNote::Post& post = m_Fake->posts[0];
    QCOMPARE(post.note.text(), std::string("  hello there"));
    QCOMPARE(post.note.flags(), 0u);
    // Count, name length and destination bytes are all zero or empty. The VARIANT's recorded type
    // shows nothing was packed.
    QCOMPARE(post.count, 0);
    QCOMPARE(post.name_length, 0);
    QVERIFY(post.to.empty());
    QCOMPARE(m_Fake->destination_types[0], platform::VT_EMPTY);
    QVERIFY(m_Messages.isEmpty());
  }

  void aChosenGroupAndUserAreSentUserFirst() {
    Post([](CNoteTextDialog* dialog) {
      WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
        QCOMPARE(Rows(address, "1047"), (QStringList{"Sales", "R/D", "Staff"}));
        QCOMPARE(Rows(address, "1050"), (QStringList{"ann/pc1", "bob/pc2"}));
        // The double-click moves Staff at once. The user moves only when User To is pressed.
        DoubleClickRow(address, "1047", "Staff");
        SelectRows(address, "1050", {"bob/pc2"});
        Click(address, "1052");
        QCOMPARE(Rows(address, "1046"), (QStringList{"Staff", "bob/pc2"}));
        QCOMPARE(Control<QListWidget>(address, "1047")->currentRow(), 1);  // the row above the one moved
        QCOMPARE(Control<QListWidget>(address, "1046")->currentRow(), 0);  // its first row, selected
        Click(address, "1");
      });
      Click(dialog, "1042");
      QCOMPARE(Control<QLineEdit>(dialog, "1044")->text(), QString("Staff; bob/pc2"));
      TypeAndPost(dialog, "lunch");
    });
    QCOMPARE(m_Fake->posts.size(), size_t{1});
    const CFakeNote::Post& post = m_Fake->posts[0];
    // Sent user first, although the group was chosen first, as CopyOut orders them.
    QCOMPARE(post.count, 2);
    QCOMPARE(post.to.size(), size_t{2});
    QCOMPARE(post.to[0], UserAddress("bob", "pc2"));
    QCOMPARE(post.to[1], GroupAddress("Staff"));
  }

  void cancellingNoteAddressRestoresBothLists() {
    auto open = OpenNoteText();
    CNoteTextDialog* dialog = open->dialog.get();
    WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
      Click(address, "1048");
      Click(address, "1052");
      Click(address, "1");
    });
    Click(dialog, "1042");
    // Snapshots taken after the first OK, to compare against once the second dialog is cancelled.
    CAddressList chosen = open->chosen, available = open->available;
    QString to = Control<QLineEdit>(dialog, "1044")->text();
    QCOMPARE(to, QString("Sales; ann/pc1"));
    QCOMPARE(Names(available.Entries(kAddressGroup)), (std::vector<std::string>{"R/D", "Staff"}));
    QCOMPARE(Names(available.Entries(kAddressUser)), std::vector<std::string>{"bob/pc2"});

    WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
      QCOMPARE(Rows(address, "1046"), (QStringList{"Sales", "ann/pc1"}));
      Click(address, "1053");  // Sales back
      DoubleClickRow(address, "1047", "R/D");
      DoubleClickRow(address, "1050", "bob/pc2");
      QCOMPARE(Rows(address, "1046"), (QStringList{"ann/pc1", "R/D", "bob/pc2"}));
      // Sales returns to the end of Groups, after Staff, because MoveRow appends.
      QCOMPARE(Rows(address, "1047"), (QStringList{"Staff", "Sales"}));
      Click(address, "2");
    });
    Click(dialog, "1042");
    // Cancel restored both lists, and the To line kept its text.
    QVERIFY(open->chosen == chosen);
    QVERIFY(open->available == available);
    QCOMPARE(Control<QLineEdit>(dialog, "1044")->text(), to);
  }

  void aGroupWithASlashGoesBackAsAGroup() {
    CAddressList chosen, available;
    available.Add(GroupAddress("R/D"));
    // Driven directly, with no Note Text around it.
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    // R/D is the only group row, so it is current and Group To takes it.
    Click(&address, "1048");
    QCOMPARE(chosen.GroupCount(), size_t{1});
    Click(&address, "1053");
    // The row went back to Groups, not Users, because it kept its kind.
    QCOMPARE(Rows(&address, "1047"), QStringList{"R/D"});
    // Users shows the placeholder, since no users were offered or chosen.
    QVERIFY(Rows(&address, "1050").contains("<no users are available>"));
    QCOMPARE(chosen.GroupCount() + chosen.UserCount(), size_t{0});
    QCOMPARE(Names(available.Entries(kAddressGroup)), std::vector<std::string>{"R/D"});
  }

  void emptyListsShowAPlaceholderThatCannotBeChosen() {
    CAddressList chosen, available;
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    QCOMPARE(Rows(&address, "1047"), QStringList{"<no groups are available>"});
    QCOMPARE(Rows(&address, "1050"), QStringList{"<no users are available>"});
    // Each id given must be disabled, and the id doubles as the failure message.
    for (const char* id : {"1047", "1050", "1048", "1051", "1052"})
      QVERIFY2(!Control<QWidget>(&address, id)->isEnabled(), id);
  }

  void buttonsWithNothingSelectedSaySo_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("button");
    // Each row pairs a list with the button that acts on its selection.
    QTest::newRow("Group To") << "1047" << "1048";
    QTest::newRow("User To") << "1050" << "1052";
    QTest::newRow("Remove") << "1046" << "1053";
    QTest::newRow("View Group Members") << "1047" << "1051";
  }
  void buttonsWithNothingSelectedSaySo() {
    QFETCH(QString, list);
    QFETCH(QString, button);
    CAddressList chosen, available;
    available.Add(GroupAddress("Sales"));
    available.Add(UserAddress("ann", "pc1"));
    chosen.Add(GroupAddress("Staff"));
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    // Clearing the selection leaves the button enabled, so the click reaches the nothing-selected
    // check.
    Control<QListWidget>(&address, list.toLatin1().constData())->clearSelection();
    Click(&address, button.toLatin1().constData());
    QCOMPARE(m_Messages, QStringList{text::kNothingSelected});
    // Nothing moved, and no group was asked about.
    QCOMPARE(chosen.GroupCount() + chosen.UserCount(), size_t{1});
    QVERIFY(m_Fake->group_asked.empty());
  }

  void groupMembersMarkThoseLoggedIn() {
    m_Fake->group_users = {{"ann", "pc1", true}, {"bob", "pc2", false}};
    CAddressList chosen, available;
    available.Add(GroupAddress("Sales"));
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    bool shown = false;
    // Set up before the click, since the members dialog runs modally from the continuation.
    WhenMembersOpen([&shown](CGroupMembersDialog* members) {
      shown = true;
      QCOMPARE(members->windowTitle(), QString("Group Members - Sales"));
      QCOMPARE(Control<QLabel>(members, "1056")->text(), QString("Sales"));
      // Only the logged-in member carries the mark.
      QCOMPARE(Rows(members, "1055"), (QStringList{"ann/pc1 **", "bob/pc2"}));
      QCOMPARE(members->focusWidget(), Control<QWidget>(members, "1"));
      Click(members, "1");
    });
    Click(&address, "1051");
    Settle();
    QVERIFY(shown);
    // The engine was asked about the selected group's text.
    QCOMPARE(m_Fake->group_asked, std::string("Sales"));
  }

  void groupMembersFailuresAreReported_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("call fails") << false << text::kNoGroupMembers;
    QTest::newRow("no members") << true << text::kGroupHasNoMembers;
  }
  // A failed call and an empty group each give a single message of their own.
  void groupMembersFailuresAreReported() {
    QFETCH(bool, ok);
    QFETCH(QString, message);
    m_Fake->group_users_ok = ok;
    CAddressList chosen, available;
    available.Add(GroupAddress("Sales"));
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    Click(&address, "1051");
    Settle();
    QCOMPARE(m_Messages, QStringList{message});
  }

  void aFailedPostIsReportedAndKeepsItsText_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("severity");
    QTest::addColumn<bool>("no_server");
    // The codes are only what the fake returns. The expected message, severity and no_server call
    // follow from the branches of the post's continuation.
    QTest::newRow("sent") << true << 100u << QStringList{} << 0 << false;
    QTest::newRow("too busy") << false << 203u << QStringList{text::kServerTooBusy}
                              << int(user_alerts::Severity::kWarning) << false;
    QTest::newRow("failed") << false << 202u << QStringList{text::kPostFailed} << int(user_alerts::Severity::kError)
                            << false;
    QTest::newRow("no answer") << false << 0u << QStringList{text::kPostFailed} << int(user_alerts::Severity::kError)
                               << true;
  }
  void aFailedPostIsReportedAndKeepsItsText() {
    QFETCH(bool, ok);
    QFETCH(uint, code);
    QFETCH(QStringList, messages);
    QFETCH(int, severity);
    QFETCH(bool, no_server);
    m_Fake->post_ok = ok;
    m_Fake->post_code = code;
    QList<user_alerts::Severity> severities;
    // Replaces init's handler so that severities are recorded too.
    user_alerts::SetMessageHandler([&](QWidget*, const QString& text, user_alerts::Severity s) {
      m_Messages << text;
      severities << s;
    });
    bool server_lost = false;
    WhenOpened<CNoteTextDialog>(nullptr, nullptr, [ok, this](CNoteTextDialog* dialog) {
      Settle();
      TypeAndPost(dialog, "hi there");
      if (ok) {
        QVERIFY(!dialog->isVisible());
        return;
      }
      // The dialog stays with the note, and a second try sends it.
      QVERIFY(dialog->isVisible());
      QCOMPARE(Control<QPlainTextEdit>(dialog, "1015")->toPlainText(), QString("hi there"));
      // OK is enabled again once SetPosting(false) unlocks the dialog.
      QVERIFY(Control<QWidget>(dialog, "1")->isEnabled());
      m_Fake->post_ok = true;
      Click(dialog, "1");
      Settle();
      QVERIFY(!dialog->isVisible());
    });
    RunPostCommand(nullptr, m_Fake.Get(), true, [&] { server_lost = true; });
    // After a failure there are two posts: the failed one and the retry.
    QCOMPARE(m_Fake->posts.size(), ok ? size_t{1} : size_t{2});
    QCOMPARE(m_Fake->posts.back().note.text(), std::string("hi there"));
    QCOMPARE(m_Messages, messages);
    if (!ok) QCOMPARE(int(severities[0]), severity);
    // no_server is called only for the row whose failure carries code 0.
    QCOMPARE(server_lost, no_server);
  }

  void cancelSendsNothingAndTheNextPostOffersEverythingAgain() {
    Post([](CNoteTextDialog* dialog) {
      WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
        Click(address, "1048");
        Click(address, "1");
      });
      Click(dialog, "1042");
      QTest::keyClicks(Control<QPlainTextEdit>(dialog, "1015"), "never sent");
      // Cancel after choosing a group; nothing is posted.
      Click(dialog, "2");
    });
    QVERIFY(m_Fake->posts.empty());
    Post([](CNoteTextDialog* dialog) {
      WhenOpened<CNoteAddressDialog>(dialog, nullptr, [](CNoteAddressDialog* address) {
        // A new command starts on fresh lists, so every group is offered again and To is empty.
        QCOMPARE(Rows(address, "1047"), (QStringList{"Sales", "R/D", "Staff"}));
        QCOMPARE(Control<QListWidget>(address, "1046")->count(), 0);
        Click(address, "2");
      });
      Click(dialog, "1042");
      Click(dialog, "2");
    });
    QVERIFY(m_Fake->posts.empty());
  }

  void helpOpensOnlyAnInstalledFileAtTheDialogsContext() {
    QDesktopServices::setUrlHandler("file", this, "recordUrl");
    auto open = OpenNoteText();
    CAddressList chosen, available;
    CNoteAddressDialog address(m_Fake.Get(), &chosen, &available);
    address.show();
    Click(open->dialog.get(), "1040");
    // With no help file installed, Help opens nothing.
    QVERIFY(m_Urls.isEmpty());

    // An empty file beside the executable is enough for Help to open it.
    QFile help(QCoreApplication::applicationDirPath() + "/Quillet.hlp");
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.close();
    Click(open->dialog.get(), "1040");
    Click(&address, "1049");
    help.remove();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(m_Urls.size(), 2);
    // Each dialog opens its own topic, carried in the URL fragment.
    QCOMPARE(m_Urls[0].fragment(), QString("4096"));
    QCOMPARE(m_Urls[1].fragment(), QString("4097"));
    QCOMPARE(m_Urls[1].fileName(), QString("Quillet.hlp"));
  }
};

QTEST_MAIN(PostTest)
#include "post_test.moc"
