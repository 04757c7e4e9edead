/*
 * Lets INoteServer calls cross between processes. NoteServerProxy turns each method into a
 * numbered call that adds its in-arguments and out-slots in parameter order. On the other side,
 * DispatchNoteServer picks a stub helper by that number; the helper reads the arguments back in
 * the same order and calls the real object. Methods with the same argument shape share one helper
 * through a member-function pointer. RegisterNoteServerMarshaler joins the proxy and the
 * dispatcher under the method count, so the numbering in NoteServerMethod, the proxy's argument
 * order and each stub's reading order must all agree.
 */
#include "shared/com/note_server_interface.h"

#include "platform/com/marshal.h"

namespace {

using platform::HRESULT;
using platform::VARIANT;

// The methods in vtable order, after IUnknown's three: the one numbering
// the proxy calls by and the stub dispatches on.
enum NoteServerMethod : uint32_t {
  // Numbering starts at 3 because IUnknown's QueryInterface, AddRef and Release take slots 0 to 2,
  // and each enumerator after it is one more, so kLogOut is 4 and kGetServerNetInfo is 21. A new
  // method goes in at its vtable position, and the proxy and the dispatch switch must follow.
  kLogin = 3,
  kLogOut,
  kCheckForNotes,
  kAddGroup,
  kDeleteGroup,
  kDeleteAllGroups,
  kAddNoteClient,
  kDeleteNoteClient,
  kDeleteAllClients,
  kSetClientCfg,
  kGetClientCfg,
  kUserGroupSubscribe,
  kUserGroupUnSubscribe,
  kGetServerPrefs,
  kSetServerPrefs,
  kTestStub,
  kDeleteNoteArchive,
  kGetNoteArchDetail,
  kGetServerNetInfo,
  // 22: the three IUnknown slots plus INoteServer's nineteen methods, the value
  // RegisterNoteServerMarshaler passes on.
  kMethodCount
};

// Client side: every override builds a Call with its method number, adds its arguments in
// declaration order (In* for values the server reads, Out* for slots it fills) and returns
// Invoke's HRESULT.
class NoteServerProxy : public platform::Proxy<INoteServer> {
 public:
  using Proxy::Proxy;

  HRESULT Login(const ClientMachine* m, int32_t admin, ClientConfig* cfg, uint32_t* code, uint32_t* id) override {
    // cfg is an Out record, so the caller's own ClientConfig is filled in place; code and id
    // follow in that order, which StubLogin mirrors.
    return Call(kLogin).InRecord(m).InI32(admin).OutRecord(cfg).OutU32(code).OutU32(id).Invoke();
  }
  HRESULT LogOut(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(kLogOut).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT CheckForNotes(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(kCheckForNotes).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT AddGroup(const ClientMachine* m, uint32_t id, const TeamquillName* g, uint32_t* code) override {
    return Call(kAddGroup).InRecord(m).InU32(id).InRecord(g).OutU32(code).Invoke();
  }
  HRESULT DeleteGroup(const ClientMachine* m, uint32_t id, const TeamquillName* g, uint32_t* code) override {
    return Call(kDeleteGroup).InRecord(m).InU32(id).InRecord(g).OutU32(code).Invoke();
  }
  HRESULT DeleteAllGroups(uint32_t id, uint32_t* code) override { return Call(kDeleteAllGroups).InU32(id).OutU32(code).Invoke(); }
  HRESULT AddNoteClient(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(kAddNoteClient).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT DeleteNoteClient(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(kDeleteNoteClient).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT DeleteAllClients(uint32_t id, uint32_t* code) override { return Call(kDeleteAllClients).InU32(id).OutU32(code).Invoke(); }
  HRESULT SetClientCfg(const ClientMachine* m, uint32_t id, const ClientConfig* cfg, uint32_t* code) override {
    return Call(kSetClientCfg).InRecord(m).InU32(id).InRecord(cfg).OutU32(code).Invoke();
  }
  HRESULT GetClientCfg(const ClientMachine* m, uint32_t id, ClientConfig** cfg, uint32_t* code) override {
    // Unlike Login, the config comes back through a pointer the callee sets, hence OutRecordAlloc
    // rather than OutRecord; GetServerPrefs and GetServerNetInfo work the same way.
    return Call(kGetClientCfg).InRecord(m).InU32(id).OutRecordAlloc(cfg).OutU32(code).Invoke();
  }
  HRESULT UserGroupSubscribe(const ClientMachine* m, const TeamquillName* g, uint32_t id, uint32_t* code) override {
    // The group comes before the session id here, the reverse of AddGroup, which is why the stub
    // side needs StubGroupMachineCall and not StubMachineGroupCall.
    return Call(kUserGroupSubscribe).InRecord(m).InRecord(g).InU32(id).OutU32(code).Invoke();
  }
  HRESULT UserGroupUnSubscribe(const ClientMachine* m, const TeamquillName* g, uint32_t id, uint32_t* code) override {
    return Call(kUserGroupUnSubscribe).InRecord(m).InRecord(g).InU32(id).OutU32(code).Invoke();
  }
  // No return code: the HRESULT alone reports the outcome for both preference calls.
  HRESULT GetServerPrefs(GrpServerPrefs** prefs) override { return Call(kGetServerPrefs).OutRecordAlloc(prefs).Invoke(); }
  HRESULT SetServerPrefs(const GrpServerPrefs* prefs) override { return Call(kSetServerPrefs).InRecord(prefs).Invoke(); }
  HRESULT TestStub(VARIANT* a, VARIANT* b) override { return Call(kTestStub).InVariant(a).OutVariant(b).Invoke(); }
  HRESULT DeleteNoteArchive(uint32_t id, int32_t note, uint32_t* code) override {
    return Call(kDeleteNoteArchive).InU32(id).InI32(note).OutU32(code).Invoke();
  }
  HRESULT GetNoteArchDetail(uint32_t id, int32_t note, VARIANT* arch, VARIANT* text, VARIANT* groups, VARIANT* users,
                            uint32_t* code) override {
    // Four variants, then the code; StubGetNoteArchDetail reads them in this same order.
    return Call(kGetNoteArchDetail).InU32(id).InI32(note).OutVariant(arch).OutVariant(text).OutVariant(groups).OutVariant(users)
        .OutU32(code).Invoke();
  }
  HRESULT GetServerNetInfo(SrvInfo** info, uint32_t* code) override {
    return Call(kGetServerNetInfo).OutRecordAlloc(info).OutU32(code).Invoke();
  }
};

// The stub, one helper for each shape of arguments that methods share.
using SessionCall = HRESULT (INoteServer::*)(uint32_t, uint32_t*);
using MachineCall = HRESULT (INoteServer::*)(const ClientMachine*, uint32_t, uint32_t*);
using MachineGroupCall = HRESULT (INoteServer::*)(const ClientMachine*, uint32_t, const TeamquillName*, uint32_t*);
using GroupMachineCall = HRESULT (INoteServer::*)(const ClientMachine*, const TeamquillName*, uint32_t, uint32_t*);

// Serves DeleteAllGroups and DeleteAllClients: only a session id in, one code out.
HRESULT StubSessionCall(INoteServer* s, SessionCall method, platform::StubCall& c) {
  uint32_t id = c.InU32();
  auto code = c.OutU32();
  // All arguments are taken from the call before Invoke, so the lambda captures ready values and
  // the out slot that the server method writes into.
  return c.Invoke([&] { return (s->*method)(id, code); });
}

HRESULT StubMachineCall(INoteServer* s, MachineCall method, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  uint32_t id = c.InU32();
  auto code = c.OutU32();
  return c.Invoke([&] { return (s->*method)(m, id, code); });
}

// Reads machine, id, group, the order in which AddGroup and DeleteGroup take them.
HRESULT StubMachineGroupCall(INoteServer* s, MachineGroupCall method, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  uint32_t id = c.InU32();
  auto g = c.InRecord<TeamquillName>();
  auto code = c.OutU32();
  return c.Invoke([&] { return (s->*method)(m, id, g, code); });
}

// Same values as StubMachineGroupCall, but with the group before the id, the order the two
// subscribe methods use.
HRESULT StubGroupMachineCall(INoteServer* s, GroupMachineCall method, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  auto g = c.InRecord<TeamquillName>();
  uint32_t id = c.InU32();
  auto code = c.OutU32();
  return c.Invoke([&] { return (s->*method)(m, g, id, code); });
}

// Login's five arguments match no shared shape, so it has its own helper; cfg, code and id are
// taken as out slots in the proxy's order.
HRESULT StubLogin(INoteServer* s, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  int32_t admin = c.InI32();
  auto cfg = c.OutRecord<ClientConfig>();
  auto code = c.OutU32();
  auto id = c.OutU32();
  return c.Invoke([&] { return s->Login(m, admin, cfg, code, id); });
}

HRESULT StubSetClientCfg(INoteServer* s, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  uint32_t id = c.InU32();
  auto cfg = c.InRecord<ClientConfig>();
  auto code = c.OutU32();
  return c.Invoke([&] { return s->SetClientCfg(m, id, cfg, code); });
}

HRESULT StubGetClientCfg(INoteServer* s, platform::StubCall& c) {
  auto m = c.InRecord<ClientMachine>();
  uint32_t id = c.InU32();
  // Counterpart of the proxy's OutRecordAlloc for the ClientConfig** parameter.
  auto cfg = c.OutRecordAlloc<ClientConfig>();
  auto code = c.OutU32();
  return c.Invoke([&] { return s->GetClientCfg(m, id, cfg, code); });
}

HRESULT StubGetServerPrefs(INoteServer* s, platform::StubCall& c) {
  auto prefs = c.OutRecordAlloc<GrpServerPrefs>();
  return c.Invoke([&] { return s->GetServerPrefs(prefs); });
}

HRESULT StubSetServerPrefs(INoteServer* s, platform::StubCall& c) {
  auto prefs = c.InRecord<GrpServerPrefs>();
  return c.Invoke([&] { return s->SetServerPrefs(prefs); });
}

HRESULT StubTestStub(INoteServer* s, platform::StubCall& c) {
  VARIANT* a = c.InVariant();
  VARIANT* b = c.OutVariant();
  return c.Invoke([&] { return s->TestStub(a, b); });
}

HRESULT StubDeleteNoteArchive(INoteServer* s, platform::StubCall& c) {
  uint32_t id = c.InU32();
  int32_t note = c.InI32();
  auto code = c.OutU32();
  return c.Invoke([&] { return s->DeleteNoteArchive(id, note, code); });
}

HRESULT StubGetNoteArchDetail(INoteServer* s, platform::StubCall& c) {
  uint32_t id = c.InU32();
  int32_t note = c.InI32();
  VARIANT* arch = c.OutVariant();
  VARIANT* text = c.OutVariant();
  VARIANT* groups = c.OutVariant();
  VARIANT* users = c.OutVariant();
  auto code = c.OutU32();
  return c.Invoke([&] { return s->GetNoteArchDetail(id, note, arch, text, groups, users, code); });
}

HRESULT StubGetServerNetInfo(INoteServer* s, platform::StubCall& c) {
  auto info = c.OutRecordAlloc<SrvInfo>();
  auto code = c.OutU32();
  return c.Invoke([&] { return s->GetServerNetInfo(info, code); });
}

// Maps a method number to its stub helper. Several numbers share a helper and differ only in the
// member pointer passed in; for example, 4 and 5 both go through StubMachineCall, with LogOut and
// CheckForNotes.
HRESULT DispatchNoteServer(INoteServer* s, uint32_t method, platform::StubCall& c) {
  switch (method) {
    case kLogin: return StubLogin(s, c);
    case kLogOut: return StubMachineCall(s, &INoteServer::LogOut, c);
    case kCheckForNotes: return StubMachineCall(s, &INoteServer::CheckForNotes, c);
    case kAddGroup: return StubMachineGroupCall(s, &INoteServer::AddGroup, c);
    case kDeleteGroup: return StubMachineGroupCall(s, &INoteServer::DeleteGroup, c);
    case kDeleteAllGroups: return StubSessionCall(s, &INoteServer::DeleteAllGroups, c);
    case kAddNoteClient: return StubMachineCall(s, &INoteServer::AddNoteClient, c);
    case kDeleteNoteClient: return StubMachineCall(s, &INoteServer::DeleteNoteClient, c);
    case kDeleteAllClients: return StubSessionCall(s, &INoteServer::DeleteAllClients, c);
    case kSetClientCfg: return StubSetClientCfg(s, c);
    case kGetClientCfg: return StubGetClientCfg(s, c);
    case kUserGroupSubscribe: return StubGroupMachineCall(s, &INoteServer::UserGroupSubscribe, c);
    case kUserGroupUnSubscribe: return StubGroupMachineCall(s, &INoteServer::UserGroupUnSubscribe, c);
    case kGetServerPrefs: return StubGetServerPrefs(s, c);
    case kSetServerPrefs: return StubSetServerPrefs(s, c);
    case kTestStub: return StubTestStub(s, c);
    case kDeleteNoteArchive: return StubDeleteNoteArchive(s, c);
    case kGetNoteArchDetail: return StubGetNoteArchDetail(s, c);
    case kGetServerNetInfo: return StubGetServerNetInfo(s, c);
    // Any other number, including 0 to 2 and 22 or more, gets RPC_S_PROCNUM_OUT_OF_RANGE without
    // the server object being called.
    default: return platform::RPC_S_PROCNUM_OUT_OF_RANGE;
  }
}

}  // namespace

// Pairs NoteServerProxy with DispatchNoteServer for INoteServer and passes kMethodCount, so both
// sides share the numbering above.
void RegisterNoteServerMarshaler() {
  platform::RegisterInterfaceMarshaler(
      platform::MarshalerOf<INoteServer, NoteServerProxy, DispatchNoteServer>(kMethodCount));
}
