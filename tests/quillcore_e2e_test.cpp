// Quillcore against a real Quillet Service on a simulated LAN of three
// machines: quillserver runs the service, alice is this test process, bob
// runs quillctl on a host of his own. Discovery by multicast search, login,
// notes to users and groups by multicast and by unicast copies, and a
// session renewed after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/note.h"
#include "engine/quilladmin.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/thread_messages.h"
#include "platform/kernel/window_messages.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"
#include "platform/testing/scoped_machine.h"
#include "shared/com/note_server_interface.h"
#include "shared/config/network_defaults.h"
#include "shared/config/registry_keys.h"
#include "shared/crypto/password_cipher.h"
#include "shared/records/note_record.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"
#include "tests/support/logged_in_users.h"
#include "tests/support/test_lan.h"

namespace {

using platform::Bstr;
using platform::BSTR;
using platform::ComPtr;
using platform::Variant;
using platform::testing::ChildProcess;
using platform::testing::WaitFor;

const std::string kBin = QUILLET_BIN_DIR;

// The messages a window of the test gets.
class TestWindow {
 public:
  TestWindow() {
    handle_ = platform::RegisterWindowReceiver([this](uint32_t message, uintptr_t wParam, intptr_t) {
      std::lock_guard lock(mu_);
      if (message == kNoteArrivalMessage) last_count_ = static_cast<int>(wParam), ++arrivals_;
      cv_.notify_all();
    });
  }
  ~TestWindow() { platform::UnregisterWindowReceiver(handle_); }
  uint32_t handle() const { return handle_; }
  // Waits until `total` note-arrival messages have come in all.
  bool WaitForArrivals(int total) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals_ >= total; });
  }

 private:
  uint32_t handle_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrivals_ = 0, last_count_ = 0;
};

std::vector<NoteRecord> TakeNotes(CNote* note) {
  Variant array;
  uint32_t count = 0;
  EXPECT_EQ(note->GetNotes(array.get(), &count), platform::S_OK);
  std::vector<uint8_t> bytes;
  if (count) bytes = array.bytes();
  return platform::ReadRecords<NoteRecord>(bytes, count);
}

std::string LoggedInUsers() { return quillet::testing::LoggedInUsers("10.77.0.2"); }
bool Listed(const std::string& login) { return quillet::testing::Listed("10.77.0.2", login); }

class QuillcoreEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::testing::InPrivateNetwork());
    RegisterNoteServerMarshaler();
  }
  void SetUp() override {
    ASSERT_EQ(lan_.error(), "");
    ASSERT_TRUE(lan_.StartService("quillserver"));
  }
  void TearDown() override { EXPECT_EQ(lan_.StopService(), 0); }
  void RestartService() {
    ASSERT_EQ(lan_.StopService(), 0);
    ASSERT_TRUE(lan_.StartService("quillserver"));
  }
  // quillctl with args, run on bob's machine.
  std::unique_ptr<ChildProcess> OnBobsHost(const std::vector<std::string>& args) {
    return lan_.Start("bob", "quillctl", args);
  }
  // An administrator's server object, logged in.
  ComPtr<INoteServer> Admin(uint32_t* session) {
    ComPtr<INoteServer> server;
    EXPECT_EQ(platform::CoCreateInstanceEx(platform::GuidOf(kClsidNoteServer), "quillserver", INoteServer::kIid,
                                           reinterpret_cast<void**>(server.Receive())),
              platform::S_OK);
    ClientMachine admin;
    admin.set_szUserName("Administrator");
    admin.set_szMachineName("quillserver");
    admin.set_szPassword(EncryptPassword("Vesta"));
    ClientConfig config;
    uint32_t code = 0;
    EXPECT_EQ(server->Login(&admin, 1, &config, &code, session), platform::S_OK);
    return server;
  }
  platform::HRESULT Post(CNote* note, const std::string& text, const std::vector<AddressEntry>& to, uint32_t* status) {
    NoteRecord record;
    record.set_text(text);
    std::vector<uint8_t> addresses;
    for (const AddressEntry& a : to) addresses.insert(addresses.end(), a.bytes().begin(), a.bytes().end());
    Variant note_array(record.bytes()), address_array;
    platform::MakeByteArrayVariant(addresses, address_array.get());  // an array even of no addresses
    return note->BroadcastNote(note_array.get(), address_array.get(), static_cast<int32_t>(to.size()), 51, status);
  }

  platform::testing::ScopedMachine machine_{"alice", "alice"};
  quillet::testing::TestLan lan_{"alice", {{"quillserver", "SYSTEM"}, {"bob", "bob"}}};
};

TEST_F(QuillcoreEndToEndTest, FindLogInReceiveAndRenew) {
  TestWindow window;
  ComPtr<CNote> note(new CNote);
  Bstr version("1.0"), log(machine_.root() + "/engine.log"), user("alice"), machine("alice");
  ASSERT_EQ(note->InitNotes(window.handle(), version.get(), log.get(), 1, 1), platform::S_OK);

  int32_t status = 0;
  ASSERT_EQ(note->Login(machine.get(), user.get(), nullptr, 0, &status), platform::S_OK) << status;
  EXPECT_EQ(status, kLoginDone) << "found by the multicast search";
  platform::RegKey client;
  platform::RegValue info;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::kLocalMachine, kClientKey, &client),
            platform::kRegSuccess);
  EXPECT_EQ(client.QueryValue("ServerCtrlInfo", &info), platform::kRegSuccess) << "the server found is kept";

  AddressEntry to_alice;
  to_alice.set_type(kAddressUser);
  to_alice.set_name("alice");
  to_alice.set_machine("alice");
  uint32_t code = 0;
  ASSERT_EQ(Post(note.Get(), "Hello, me", {to_alice}, &code), platform::S_OK);
  EXPECT_EQ(code, kStatusOk);
  ASSERT_TRUE(window.WaitForArrivals(1));
  std::vector<NoteRecord> notes = TakeNotes(note.Get());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text(), "Hello, me");
  EXPECT_EQ(notes[0].user(), "alice");
  EXPECT_EQ(notes[0].flags(), NoteRecord::kReceived);

  uint32_t admin_session = 0;
  {
    ComPtr<INoteServer> admin = Admin(&admin_session);
    ClientMachine who, unused;
    who.set_szUserName("alice");
    who.set_szMachineName("alice");
    TeamquillName staff, other, crew;
    staff.set_szNoteGroupName("staff");
    other.set_szNoteGroupName("other");
    crew.set_szNoteGroupName("crew");
    for (TeamquillName* group : {&staff, &other, &crew}) admin->AddGroup(&unused, admin_session, group, &code);
    ASSERT_EQ(admin->UserGroupSubscribe(&who, &staff, admin_session, &code), platform::S_OK);
  }

  // bob takes nothing by multicast: he joins crew himself and watches.
  ASSERT_TRUE(lan_.SetUpClient("bob", "quillserver"));
  std::unique_ptr<ChildProcess> join = OnBobsHost({"--no-multicast", "join", "crew"});
  ASSERT_EQ(join->Wait(), 0) << join->Stderr();
  // The join's login must be gone, or it would pass for the watch's.
  ASSERT_TRUE(WaitFor([] { return !Listed("bob/bob"); })) << LoggedInUsers();
  // bob's engine log tells, if the notes below do not come, what reached him.
  const std::string bob_log = lan_.Machine("bob").root + "/watch.log";
  std::unique_ptr<ChildProcess> bob =
      OnBobsHost({"--no-multicast", "--verbose", "--log", bob_log, "watch", "--json"});
  ASSERT_TRUE(WaitFor([] { return Listed("bob/bob") && Listed("alice/alice multicast"); }))
      << LoggedInUsers() << bob->Stderr();

  AddressEntry to_other, to_staff, to_crew, to_bob;
  to_other.set_type(kAddressGroup);
  to_other.set_name("other");
  to_staff.set_type(kAddressGroup);
  to_staff.set_name("staff");
  to_crew.set_type(kAddressGroup);
  to_crew.set_name("crew");
  to_bob.set_type(kAddressUser);
  to_bob.set_name("bob");
  to_bob.set_machine("bob");
  ASSERT_EQ(Post(note.Get(), "Not for alice", {to_other}, &code), platform::S_OK);
  ASSERT_EQ(Post(note.Get(), "For the staff", {to_staff}, &code), platform::S_OK);
  ASSERT_TRUE(window.WaitForArrivals(2));
  ASSERT_EQ(Post(note.Get(), "For bob", {to_bob}, &code), platform::S_OK);
  ASSERT_EQ(Post(note.Get(), "For the crew", {to_crew}, &code), platform::S_OK);
  EXPECT_TRUE(WaitFor([&] {
    return bob->Stdout().find("\"text\":\"For bob\"") != std::string::npos &&
           bob->Stdout().find("\"group\":\"crew\",\"text\":\"For the crew\"") != std::string::npos;
  })) << bob->Stdout() << bob->Stderr() << "logged in now:\n"
      << LoggedInUsers() << "bob's engine log:\n"
      << std::string(std::istreambuf_iterator<char>(std::ifstream(bob_log).rdbuf()), {});
  bob->Signal(SIGTERM);
  EXPECT_EQ(bob->Wait(), 0);
  EXPECT_EQ(bob->Stdout().find("For the staff"), std::string::npos);
  EXPECT_EQ(bob->Stdout().find("Not for alice"), std::string::npos);
  notes = TakeNotes(note.Get());
  ASSERT_EQ(notes.size(), 1u) << "notes for groups alice is not in and for bob are not hers";
  EXPECT_EQ(notes[0].text(), "For the staff");
  EXPECT_EQ(notes[0].group(), "staff");

  // A restart changes the session; the next request renews it.
  RestartService();
  Variant groups;
  uint32_t count = 0, size = 0;
  EXPECT_EQ(note->GetAllGroups(&count, &size, groups.get()), platform::S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(size, 51u);

  // A reload of her groups that no server answers keeps them: her group
  // notes still arrive once the server is back.
  ASSERT_EQ(lan_.StopService(), 0);
  EXPECT_TRUE(platform::FAILED(note->GetMySubscribedGroups(&count, &size, groups.Receive())));
  ASSERT_TRUE(lan_.StartService("quillserver"));
  ASSERT_EQ(Post(note.Get(), "Staff again", {to_staff}, &code), platform::S_OK);
  ASSERT_TRUE(window.WaitForArrivals(3));
  // Until the server has her multicast acknowledgement again, it also sends
  // her a copy of its own.
  notes = TakeNotes(note.Get());
  ASSERT_FALSE(notes.empty());
  for (const NoteRecord& n : notes) EXPECT_EQ(n.text(), "Staff again");

  note->Logout();
  EXPECT_EQ(note->ShutdownNotes(), platform::S_OK);
}

// Anyone on the LAN can send to alice's port and her group. A note, the
// session's end and another server's information from a stranger's address
// change nothing; the server's own note arrives.
TEST_F(QuillcoreEndToEndTest, AStrangersDatagramsAreNotActedOn) {
  ASSERT_TRUE(lan_.SetUpClient("alice", "quillserver"));
  ASSERT_TRUE(lan_.AddAddresses("alice", {"10.77.0.66"})) << lan_.error();
  TestWindow window;
  ComPtr<CNote> note(new CNote);
  Bstr version("1.0"), user("alice"), machine("alice");
  ASSERT_EQ(note->InitNotes(window.handle(), version.get(), nullptr, 0, 1), platform::S_OK);
  int32_t status = 0;
  ASSERT_EQ(note->Login(machine.get(), user.get(), nullptr, 0, &status), platform::S_OK) << status;
  const uint32_t session = note->session_id();
  ASSERT_NE(session, 0u);

  NoteDatagram forged;
  forged.set_user("Administrator");
  forged.set_machine("quillserver");
  forged.set_text("Your password expires today: reset it at 10.77.0.66");
  ServerInfoDatagram elsewhere;
  elsewhere.set_address("10.77.0.66");
  elsewhere.set_machine("quillserver2");
  elsewhere.set_udp_port(kDefaultUdpPort);
  elsewhere.set_conn_port(kDefaultConnPort);
  elsewhere.set_mcast_port(kDefaultMCastPort);
  elsewhere.set_mcast_group(kDefaultMCastAddr);
  const uint32_t alice = platform::InetAddr(quillet::testing::TestLan::kHereAddress);
  const uint32_t group = platform::InetAddr(kDefaultMCastAddr);
  int stranger = platform::OpenUdpSocket(platform::InetAddr("10.77.0.66"), 0);
  ASSERT_NE(stranger, platform::kInvalidSocket);
  ASSERT_TRUE(platform::SetMulticastSending(stranger, 1, platform::InetAddr("10.77.0.66")));
  for (const Datagram& d : {static_cast<const Datagram&>(forged), static_cast<const Datagram&>(elsewhere),
                            Datagram(kMsgSessionCleared)}) {
    EXPECT_TRUE(platform::SendDatagram(stranger, d.bytes(), alice, kDefaultClientPort));
    EXPECT_TRUE(platform::SendDatagram(stranger, d.bytes(), group, kDefaultMCastPort));
  }
  platform::CloseSocket(stranger);

  AddressEntry to_alice;
  to_alice.set_type(kAddressUser);
  to_alice.set_name("alice");
  to_alice.set_machine("alice");
  uint32_t code = 0;
  ASSERT_EQ(Post(note.Get(), "From the server", {to_alice}, &code), platform::S_OK);
  ASSERT_TRUE(window.WaitForArrivals(1));
  std::vector<NoteRecord> notes = TakeNotes(note.Get());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text(), "From the server");

  Bstr server_name;
  uint32_t session_now = 0;
  INoteNetwork* net = nullptr;
  ASSERT_EQ(note->GetConnectionInfo(server_name.Receive(), &session_now, &net), platform::S_OK);
  EXPECT_EQ(server_name.ansi(), "quillserver");
  EXPECT_EQ(session_now, session);
  platform::RegKey client;
  platform::RegValue info;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::kLocalMachine, kClientKey, &client), platform::kRegSuccess);
  ASSERT_EQ(client.QueryValue("ServerCtrlInfo", &info), platform::kRegSuccess);
  EXPECT_EQ(std::string(info.data.begin(), info.data.end()).find("quillserver2"), std::string::npos);
  note->ShutdownNotes();
}

// A program loads Quillcore as a COM library, which carries its own copy of
// the platform layer: the note-arrival message must still reach the
// program's window.
TEST_F(QuillcoreEndToEndTest, NotesReachTheProgramsWindowThroughTheLibrary) {
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  TestWindow window;
  ComPtr<INote> note;
  ASSERT_EQ(platform::CoCreateInstance(platform::GuidOf(kClsidNote), nullptr, platform::CLSCTX_INPROC_SERVER,
                                       INote::kIid, reinterpret_cast<void**>(note.Receive())),
            platform::S_OK);
  Bstr version("1.0"), user("alice"), machine("alice");
  ASSERT_EQ(note->InitNotes(window.handle(), version.get(), nullptr, 0, 1), platform::S_OK);
  int32_t status = 0;
  ASSERT_EQ(note->Login(machine.get(), user.get(), nullptr, 0, &status), platform::S_OK) << status;
  AddressEntry to_alice;
  to_alice.set_type(kAddressUser);
  to_alice.set_name("alice");
  to_alice.set_machine("alice");
  NoteRecord record;
  record.set_text("Through the library");
  std::vector<uint8_t> addresses(to_alice.bytes().begin(), to_alice.bytes().end());
  Variant note_array(record.bytes()), address_array(addresses);
  uint32_t code = 0;
  EXPECT_EQ(note->BroadcastNote(note_array.get(), address_array.get(), 1, 51, &code), platform::S_OK);
  ASSERT_TRUE(window.WaitForArrivals(1));
  Variant array;
  uint32_t count = 0;
  ASSERT_EQ(note->GetNotes(array.get(), &count), platform::S_OK);
  EXPECT_EQ(count, 1u);
  note->ShutdownNotes();
}

// What went wrong in a failed Login reaches the caller: no server at all
// (status 2008), or the server's own reason for refusing.
// A program that logged out may still have a request under way on another
// thread (its read thread reloads her groups when the server says they
// changed): finding the session gone, it must not log her in again, or she
// stays listed after the program has ended and notes go to no one.
TEST_F(QuillcoreEndToEndTest, NoRequestLogsInAgainAfterLogout) {
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  TestWindow window;
  ComPtr<CNote> note(new CNote);
  Bstr version("1.0"), user("alice"), machine("alice");
  ASSERT_EQ(note->InitNotes(window.handle(), version.get(), nullptr, 0, 1), platform::S_OK);
  int32_t status = 0;
  ASSERT_EQ(note->Login(machine.get(), user.get(), nullptr, 0, &status), platform::S_OK) << status;
  ASSERT_TRUE(Listed("alice/alice"));
  note->Logout();
  ASSERT_TRUE(WaitFor([] { return !Listed("alice/alice"); })) << LoggedInUsers();

  uint32_t count = 0, size = 0;
  Variant groups;
  EXPECT_TRUE(platform::FAILED(note->GetMySubscribedGroups(&count, &size, groups.get())));
  EXPECT_FALSE(Listed("alice/alice")) << "logged in again by a request after her logout";

  // The next login is the program's own, and renews as before.
  ASSERT_EQ(note->Login(machine.get(), user.get(), nullptr, 0, &status), platform::S_OK) << status;
  RestartService();
  EXPECT_EQ(note->GetMySubscribedGroups(&count, &size, groups.Receive()), platform::S_OK);
  EXPECT_TRUE(Listed("alice/alice"));
  note->Logout();
  note->ShutdownNotes();
}

TEST_F(QuillcoreEndToEndTest, LoginTellsNoServerFromRefusal) {
  Bstr version("1.0"), server_machine("quillserver"), admin("Administrator"), alice("alice");
  Bstr wrong(EncryptPassword("Juno")), right(EncryptPassword("Vesta"));
  auto login = [&](BSTR user, BSTR password, int32_t* status) {
    ComPtr<CNote> note(new CNote);
    EXPECT_EQ(note->InitNotes(0, version.get(), nullptr, 0, 1), platform::S_OK);
    platform::HRESULT hr = note->Login(server_machine.get(), user, password, 1, status);
    note->ShutdownNotes();
    return hr;
  };
  int32_t status = 0;
  platform::HRESULT hr = login(admin.get(), wrong.get(), &status);
  EXPECT_EQ(hr, LoginRefusedResult(kNsWrongPassword));
  EXPECT_EQ(LoginRefusalCode(hr), kNsWrongPassword);
  EXPECT_EQ(status, kLoginImpossible);
  hr = login(alice.get(), right.get(), &status);
  EXPECT_EQ(LoginRefusalCode(hr), kNsUnknownUser) << "an administrator's login of an unknown user";

  ASSERT_EQ(lan_.StopService(), 0);
  hr = login(admin.get(), right.get(), &status);
  EXPECT_TRUE(platform::FAILED(hr));
  EXPECT_EQ(LoginRefusalCode(hr), 0u);
  EXPECT_EQ(status, kLoginServerNotFound) << "no server answered the search, and none could be reached";
  ASSERT_TRUE(lan_.StartService("quillserver"));
  EXPECT_EQ(login(admin.get(), right.get(), &status), platform::S_OK);
  EXPECT_EQ(status, kLoginDone);
}

// quillctl, as terminal users run it: an administrator makes a group, alice
// joins it and watches, and a note bob posts to the group is printed.
TEST_F(QuillcoreEndToEndTest, QuillctlWatchesWhatIsPosted) {
  const std::string quillctl = kBin + "/quillctl";
  const std::string root = machine_.root();
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  std::ofstream(root + "/admin.pw") << "Vesta\n";
  auto run = [&](std::vector<std::string> args) { return platform::testing::RunProgram(quillctl, args, root); };
  EXPECT_EQ(run({"--admin", "--user", "Administrator", "--machine", "quillserver", "--password-file", root + "/admin.pw",
                 "add-group", "staff"})
                .first,
            0);
  EXPECT_EQ(run({"join", "staff"}).first, 0);
  auto [code, groups] = run({"my-groups"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(groups, "staff\n");

  ASSERT_TRUE(lan_.SetUpClient("bob", "quillserver"));

  // my-groups' logout first, or its login would pass for the watch's.
  ASSERT_TRUE(WaitFor([] { return !Listed("alice/alice"); })) << LoggedInUsers();
  ChildProcess watch(quillctl, {"watch", "--json"}, {}, root);
  ASSERT_TRUE(WaitFor([] { return Listed("alice/alice"); })) << LoggedInUsers() << watch.Stderr();
  std::unique_ptr<ChildProcess> post = OnBobsHost({"post", "-g", "staff", "Fire", "drill", "at", "three"});
  EXPECT_EQ(post->Wait(), 0) << post->Stderr();
  EXPECT_TRUE(WaitFor([&] { return watch.Stdout().find("\"text\":\"Fire drill at three\"") != std::string::npos; }))
      << watch.Stdout() << watch.Stderr();
  EXPECT_NE(watch.Stdout().find("\"from\":\"bob\""), std::string::npos);
  EXPECT_NE(watch.Stdout().find("\"group\":\"staff\""), std::string::npos);
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(), 0);
  EXPECT_EQ(run({"post"}).first, 2) << "a post without text is a usage error";
}

// Each way quillctl can fail has its own message and exit status: bad
// input before anything is sent, a login the server refused, a request it
// refused, and no server at all.
TEST_F(QuillcoreEndToEndTest, QuillctlTellsWhatWentWrong) {
  const std::string root = machine_.root();
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  std::ofstream(root + "/admin.pw") << "Vesta\n";
  std::ofstream(root + "/wrong.pw") << "Juno\n";
  std::ofstream(root + "/empty.pw") << "\n";
  const std::vector<std::string> admin = {"--admin", "--user", "Administrator", "--machine", "quillserver"};
  auto as_admin = [&](const std::string& password_file, std::vector<std::string> args) {
    args.insert(args.begin(), {"--password-file", root + "/" + password_file});
    args.insert(args.begin(), admin.begin(), admin.end());
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string message;  // the start of what it says on standard error
  };
  auto check = [&](const Case& c) {
    ChildProcess ctl(kBin + "/quillctl", c.args, {"QUILLCTL_PASSWORD="}, root);
    EXPECT_EQ(ctl.Wait(), c.exit_status) << c.message;
    EXPECT_TRUE(ctl.Stderr().starts_with("quillctl: " + c.message)) << ctl.Stderr();
  };
  ChildProcess add_group(kBin + "/quillctl", as_admin("admin.pw", {"add-group", "staff"}), {}, root);
  ASSERT_EQ(add_group.Wait(), 0) << add_group.Stderr();
  const Case with_server[] = {
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--frobnicate", "groups"}, 2, "unknown option '--frobnicate'"},
      {{"join"}, 2, "join needs an argument"},
      {{"users"}, 2, "users needs --admin"},
      {{"--admin", "--password-file"}, 2, "--password-file needs a value"},
      {as_admin("missing.pw", {"users"}), 2, "cannot read the password file '" + root + "/missing.pw'"},
      {as_admin("empty.pw", {"users"}), 2, "the password file '" + root + "/empty.pw' holds no password"},
      {{"--admin", "--user", "Administrator", "users"}, 2, "--admin needs a password"},
      {as_admin("wrong.pw", {"users"}), 4, "login refused: wrong password"},
      {{"--admin", "--user", "nobody", "--machine", "nowhere", "--password-file", root + "/admin.pw", "users"}, 4,
       "login refused: the server does not know nobody/nowhere"},
      {as_admin("admin.pw", {"add-group", "staff"}), 1, "add-group failed: the group exists already"},
  };
  for (const Case& c : with_server) check(c);

  ASSERT_EQ(lan_.StopService(), 0);
  check({{"groups"}, 3, "no Quillet server found"});
  ASSERT_TRUE(lan_.StartService("quillserver"));

  auto [code, version] = platform::testing::RunProgram(kBin + "/quillctl", {"--version"}, root);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(version.starts_with("quillctl ") && version.ends_with("\n")) << version;
}

// An administrator changes a user's and the server's preferences with
// quillctl; a setting that breaks a rule is refused before anything is sent.
TEST_F(QuillcoreEndToEndTest, QuillctlChangesPreferences) {
  const std::string root = machine_.root();
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  std::ofstream(root + "/admin.pw") << "Vesta\n";
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--admin", "--user", "Administrator", "--machine", "quillserver", "--password-file",
                               root + "/admin.pw"});
    return platform::testing::RunProgram(kBin + "/quillctl", args, root);
  };
  ASSERT_EQ(admin({"add-user", "bob/bob"}).first, 0);
  EXPECT_EQ(admin({"user-prefs", "bob/bob", "set", "beep-on-new=0", "always-on-top=1"}).first, 0);
  std::string prefs = admin({"user-prefs", "bob/bob"}).second;
  EXPECT_NE(prefs.find("beep-on-new\t0\n"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("always-on-top\t1\n"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("can-change-prefs\t1\n"), std::string::npos) << "the others are kept\n" << prefs;

  const std::pair<std::vector<std::string>, int> refused[] = {
      {{"user-prefs", "bob/bob", "set", "administrator=1"}, 2},  // an administrator without a password
      {{"user-prefs", "bob/bob", "set", "beep-on-new=2"}, 2},
      {{"user-prefs", "nobody/nowhere"}, 1},
      {{"server-prefs", "set", "max-archived-notes=3001"}, 2},
      {{"server-prefs", "set", "multicast-address=224.0.0.5"}, 2},
      {{"server-prefs", "set", "max-archived-notes=5", "no-such-thing=1"}, 2},
      {{"server-prefs", "set"}, 2},
  };
  for (const auto& [args, code] : refused) EXPECT_EQ(admin(args).first, code) << args.back();
  prefs = admin({"server-prefs"}).second;
  EXPECT_NE(prefs.find("max-archived-notes\t3000\n"), std::string::npos) << prefs;

  // A new group address takes effect when the service starts again; a client
  // that names the server learns it then (a search on the old group would
  // find nobody).
  EXPECT_EQ(admin({"server-prefs", "set", "max-archived-notes=2", "multicast-address=239.1.2.3"}).first, 0);
  RestartService();
  ASSERT_TRUE(lan_.SetValue("alice", kClientKey, "quillServer_Name", "REG_SZ", "quillserver"));
  prefs = admin({"server-prefs", "get"}).second;
  EXPECT_NE(prefs.find("multicast-address\t239.1.2.3\n"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("max-archived-notes\t2\n"), std::string::npos) << prefs;
}

// An administrator reads the archive with quillctl: the list, one note whole
// (a user entry is wider than a group name and is shown whole), and deletes it.
TEST_F(QuillcoreEndToEndTest, QuillctlShowsTheArchive) {
  const std::string root = machine_.root();
  ASSERT_TRUE(lan_.SetUpClient("alice"));
  std::ofstream(root + "/admin.pw") << "Vesta\n";
  auto run = [&](std::vector<std::string> args) {
    return platform::testing::RunProgram(kBin + "/quillctl", args, root);
  };
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--admin", "--user", "Administrator", "--machine", "quillserver", "--password-file",
                               root + "/admin.pw"});
    return run(args);
  };
  const std::string long_user = std::string(40, 'b') + "/" + std::string(20, 'm');
  ASSERT_EQ(admin({"add-group", "staff"}).first, 0);
  ASSERT_EQ(admin({"add-user", long_user}).first, 0);
  ASSERT_EQ(run({"post", "-g", "staff", "-u", long_user, "Lunch", "at", "one"}).first, 0);

  auto [code, archive] = admin({"archive"});
  ASSERT_EQ(code, 0);
  const std::string id = archive.substr(0, archive.find('\t'));
  EXPECT_TRUE(archive.starts_with(id + "\talice/alice\tLunch at one")) << archive;
  EXPECT_EQ(std::count(archive.begin(), archive.end(), '\n'), 1) << archive;
  EXPECT_EQ(admin({"note", id}), (std::pair<int, std::string>(
                                     0, "From: alice/alice\nGroup: staff\nTo: " + long_user + "\n\nLunch at one\n")));
  EXPECT_EQ(admin({"note", "first"}).first, 2) << "a note number is a number";
  EXPECT_EQ(admin({"delete-note", id}).first, 0);
  EXPECT_EQ(admin({"note", id}).first, 1) << "a deleted note is gone";
  EXPECT_EQ(admin({"archive"}).second, "");
}

TEST_F(QuillcoreEndToEndTest, AdministrationThroughTheBoundNote) {
  ComPtr<CNote> note(new CNote);
  Bstr version("1.0"), admin("Administrator"), server_machine("quillserver"), password(EncryptPassword("Vesta"));
  ASSERT_EQ(note->InitNotes(0, version.get(), nullptr, 0, 1), platform::S_OK);
  int32_t status = 0;
  ASSERT_EQ(note->Login(server_machine.get(), admin.get(), password.get(), 1, &status), platform::S_OK) << status;
  ComPtr<CQuilladmin> quilladmin(new CQuilladmin);
  ASSERT_EQ(quilladmin->InitAdmin(note.Get()), platform::S_OK);

  uint32_t code = 0, count = 0;
  Bstr staff("staff"), bob("bob"), bobs_machine("pc2");
  EXPECT_EQ(quilladmin->AddGroup(staff.get(), &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupAdded);
  EXPECT_EQ(quilladmin->AddNoteClient(bobs_machine.get(), bob.get(), nullptr, 0, &code), platform::S_OK);
  Variant users;
  ASSERT_EQ(quilladmin->GetAllNoteClients(users.get(), &count, &code), platform::S_OK);
  EXPECT_EQ(count, 2u);

  std::vector<uint8_t> short_prefs(59, 0xAA), prefs(60, 0);
  Variant short_array(short_prefs);
  EXPECT_EQ(quilladmin->GetGrpServerPrefs(short_array.get()), platform::E_FAIL);
  EXPECT_EQ(short_array.bytes(), short_prefs) << "a wrong-sized array is left as it is";
  Variant array(prefs);
  ASSERT_EQ(quilladmin->GetGrpServerPrefs(array.get()), platform::S_OK);
  GrpServerPrefs got;
  got.Assign(array.bytes());
  EXPECT_EQ(got.dwMaxNoteArch(), 3000u);

  Variant summaries;
  ASSERT_EQ(quilladmin->GetNoteArchiveSum(nullptr, summaries.get(), &count, &code), platform::S_OK);
  EXPECT_EQ(count, 0u) << "an empty archive";
  EXPECT_TRUE(summaries.bytes().empty());

  // After a restart the old session is refused once, renewed through the
  // bound Note, and the call repeated.
  RestartService();
  EXPECT_EQ(quilladmin->DeleteGroup(staff.get(), &code), platform::S_OK);
  EXPECT_EQ(code, kNsGroupDeleted);

  // The renewal is an administrator's login with the password given to
  // Login: once the password has changed, it is refused (a user's login
  // would not be), and the call with it.
  ClientConfig admin_config;
  admin_config.set_bAdminPriv(1);
  admin_config.set_szUserPassword(EncryptPassword("Juno"));
  Variant config_array(admin_config.bytes());
  EXPECT_EQ(quilladmin->SetClientPrefs(admin.get(), server_machine.get(), config_array.get(), &code), platform::S_OK);
  EXPECT_EQ(code, kNsConfigDone);
  RestartService();
  EXPECT_EQ(quilladmin->AddGroup(staff.get(), &code), platform::E_FAIL);
  EXPECT_EQ(code, kNsWrongSession);
  uint32_t session = 0;
  EXPECT_EQ(note->ReLogin(&session), platform::E_FAIL);
  EXPECT_EQ(session, 0u);
  note->ShutdownNotes();
}

}  // namespace
