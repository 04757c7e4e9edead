#include "shared/com/note_server_interface.h"

#include "platform/com/marshal.h"

namespace {

using platform::HRESULT;
using platform::VARIANT;

constexpr uint32_t kMethodCount = 22;  // IUnknown's three and nineteen of its own

class NoteServerProxy : public platform::Proxy<INoteServer> {
 public:
  using Proxy::Proxy;

  HRESULT Login(const ClientMachine* m, int32_t admin, ClientConfig* cfg, uint32_t* code, uint32_t* id) override {
    return Call(3).InRecord(m).InI32(admin).OutRecord(cfg).OutU32(code).OutU32(id).Invoke();
  }
  HRESULT LogOut(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(4).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT CheckForNotes(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(5).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT AddGroup(const ClientMachine* m, uint32_t id, const TeamquillName* g, uint32_t* code) override {
    return Call(6).InRecord(m).InU32(id).InRecord(g).OutU32(code).Invoke();
  }
  HRESULT DeleteGroup(const ClientMachine* m, uint32_t id, const TeamquillName* g, uint32_t* code) override {
    return Call(7).InRecord(m).InU32(id).InRecord(g).OutU32(code).Invoke();
  }
  HRESULT DeleteAllGroups(uint32_t id, uint32_t* code) override { return Call(8).InU32(id).OutU32(code).Invoke(); }
  HRESULT AddNoteClient(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(9).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT DeleteNoteClient(const ClientMachine* m, uint32_t id, uint32_t* code) override {
    return Call(10).InRecord(m).InU32(id).OutU32(code).Invoke();
  }
  HRESULT DeleteAllClients(uint32_t id, uint32_t* code) override { return Call(11).InU32(id).OutU32(code).Invoke(); }
  HRESULT SetClientCfg(const ClientMachine* m, uint32_t id, const ClientConfig* cfg, uint32_t* code) override {
    return Call(12).InRecord(m).InU32(id).InRecord(cfg).OutU32(code).Invoke();
  }
  HRESULT GetClientCfg(const ClientMachine* m, uint32_t id, ClientConfig** cfg, uint32_t* code) override {
    return Call(13).InRecord(m).InU32(id).OutRecordAlloc(cfg).OutU32(code).Invoke();
  }
  HRESULT UserGroupSubscribe(const ClientMachine* m, const TeamquillName* g, uint32_t id, uint32_t* code) override {
    return Call(14).InRecord(m).InRecord(g).InU32(id).OutU32(code).Invoke();
  }
  HRESULT UserGroupUnSubscribe(const ClientMachine* m, const TeamquillName* g, uint32_t id, uint32_t* code) override {
    return Call(15).InRecord(m).InRecord(g).InU32(id).OutU32(code).Invoke();
  }
  HRESULT GetServerPrefs(GrpServerPrefs** prefs) override { return Call(16).OutRecordAlloc(prefs).Invoke(); }
  HRESULT SetServerPrefs(const GrpServerPrefs* prefs) override { return Call(17).InRecord(prefs).Invoke(); }
  HRESULT TestStub(VARIANT* a, VARIANT* b) override { return Call(18).InVariant(a).OutVariant(b).Invoke(); }
  HRESULT DeleteNoteArchive(uint32_t id, int32_t note, uint32_t* code) override {
    return Call(19).InU32(id).InI32(note).OutU32(code).Invoke();
  }
  HRESULT GetNoteArchDetail(uint32_t id, int32_t note, VARIANT* arch, VARIANT* text, VARIANT* groups, VARIANT* users,
                            uint32_t* code) override {
    return Call(20).InU32(id).InI32(note).OutVariant(arch).OutVariant(text).OutVariant(groups).OutVariant(users)
        .OutU32(code).Invoke();
  }
  HRESULT GetServerNetInfo(SrvInfo** info, uint32_t* code) override {
    return Call(21).OutRecordAlloc(info).OutU32(code).Invoke();
  }
};

HRESULT DispatchNoteServer(INoteServer* s, uint32_t method, platform::StubCall& c) {
  switch (method) {
    case 3: {
      auto m = c.InRecord<ClientMachine>();
      int32_t admin = c.InI32();
      auto cfg = c.OutRecord<ClientConfig>();
      auto code = c.OutU32();
      auto id = c.OutU32();
      return c.Invoke([&] { return s->Login(m, admin, cfg, code, id); });
    }
    case 4:
    case 5: {
      auto m = c.InRecord<ClientMachine>();
      uint32_t id = c.InU32();
      auto code = c.OutU32();
      return c.Invoke([&] { return method == 4 ? s->LogOut(m, id, code) : s->CheckForNotes(m, id, code); });
    }
    case 6:
    case 7: {
      auto m = c.InRecord<ClientMachine>();
      uint32_t id = c.InU32();
      auto g = c.InRecord<TeamquillName>();
      auto code = c.OutU32();
      return c.Invoke([&] { return method == 6 ? s->AddGroup(m, id, g, code) : s->DeleteGroup(m, id, g, code); });
    }
    case 8:
    case 11: {
      uint32_t id = c.InU32();
      auto code = c.OutU32();
      return c.Invoke([&] { return method == 8 ? s->DeleteAllGroups(id, code) : s->DeleteAllClients(id, code); });
    }
    case 9:
    case 10: {
      auto m = c.InRecord<ClientMachine>();
      uint32_t id = c.InU32();
      auto code = c.OutU32();
      return c.Invoke([&] { return method == 9 ? s->AddNoteClient(m, id, code) : s->DeleteNoteClient(m, id, code); });
    }
    case 12: {
      auto m = c.InRecord<ClientMachine>();
      uint32_t id = c.InU32();
      auto cfg = c.InRecord<ClientConfig>();
      auto code = c.OutU32();
      return c.Invoke([&] { return s->SetClientCfg(m, id, cfg, code); });
    }
    case 13: {
      auto m = c.InRecord<ClientMachine>();
      uint32_t id = c.InU32();
      auto cfg = c.OutRecordAlloc<ClientConfig>();
      auto code = c.OutU32();
      return c.Invoke([&] { return s->GetClientCfg(m, id, cfg, code); });
    }
    case 14:
    case 15: {
      auto m = c.InRecord<ClientMachine>();
      auto g = c.InRecord<TeamquillName>();
      uint32_t id = c.InU32();
      auto code = c.OutU32();
      return c.Invoke([&] {
        return method == 14 ? s->UserGroupSubscribe(m, g, id, code) : s->UserGroupUnSubscribe(m, g, id, code);
      });
    }
    case 16: {
      auto prefs = c.OutRecordAlloc<GrpServerPrefs>();
      return c.Invoke([&] { return s->GetServerPrefs(prefs); });
    }
    case 17: {
      auto prefs = c.InRecord<GrpServerPrefs>();
      return c.Invoke([&] { return s->SetServerPrefs(prefs); });
    }
    case 18: {
      VARIANT* a = c.InVariant();
      VARIANT* b = c.OutVariant();
      return c.Invoke([&] { return s->TestStub(a, b); });
    }
    case 19: {
      uint32_t id = c.InU32();
      int32_t note = c.InI32();
      auto code = c.OutU32();
      return c.Invoke([&] { return s->DeleteNoteArchive(id, note, code); });
    }
    case 20: {
      uint32_t id = c.InU32();
      int32_t note = c.InI32();
      VARIANT* arch = c.OutVariant();
      VARIANT* text = c.OutVariant();
      VARIANT* groups = c.OutVariant();
      VARIANT* users = c.OutVariant();
      auto code = c.OutU32();
      return c.Invoke([&] { return s->GetNoteArchDetail(id, note, arch, text, groups, users, code); });
    }
    case 21: {
      auto info = c.OutRecordAlloc<SrvInfo>();
      auto code = c.OutU32();
      return c.Invoke([&] { return s->GetServerNetInfo(info, code); });
    }
    default: return platform::RPC_S_PROCNUM_OUT_OF_RANGE;
  }
}

}  // namespace

void RegisterNoteServerMarshaler() {
  platform::RegisterInterfaceMarshaler(
      platform::MarshalerOf<INoteServer, NoteServerProxy, DispatchNoteServer>(kMethodCount));
}
