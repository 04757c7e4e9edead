// Activation: creating an object of a class by its CLSID.
//
// In-process: the class's library is the default value of the key
// HKCR\CLSID\{clsid}\InprocServer32. It is loaded once per process (and
// stays loaded), and its DllGetClassObject gives the class object that
// creates the object.
//
// Out of process: the object lives in a server process that registered the
// class object (class_objects.h) and runs the object-RPC server
// (rpc_server.h) on its host's object port. The caller gets a proxy of the
// interface, whose marshaler must be registered in the caller's process
// (marshal.h); the proxy holds one connection, closed at its last Release.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace platform {

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Creates an object of clsid and gives its interface iid in *out (null on
// failure). With CLSCTX_INPROC_SERVER the registered library serves it;
// when the class has no library registered and CLSCTX_LOCAL_SERVER is
// allowed too, the server process on this machine (127.0.0.1) does. outer
// aggregates an in-process object; out of process it gives
// CLASS_E_NOAGGREGATION.
//   REGDB_E_CLASSNOTREG        no library registered (and no local server allowed)
//   HRESULT_MOD_NOT_FOUND      the registered library cannot be loaded
//   CO_E_ERRORINDLL            it does not export DllGetClassObject
//   CLASS_E_CLASSNOTAVAILABLE  it does not serve the class
//   and the errors of CoCreateInstanceEx for the local server.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsctx, const IID& iid, void** out);

// Creates an object of clsid on host (a name, a dotted address, or "" for
// this machine) and gives a proxy of its interface iid in *out. The proxy's
// connection leaves from local_address (network byte order), an address of
// this machine, so that the server sees its calls come from there; with 0
// the system chooses, by its routes to the host.
//   E_NOINTERFACE             no marshaler for iid here, or none or no such
//                             interface on the server
//   RPC_S_SERVER_UNAVAILABLE  the host cannot be resolved or reached, refuses
//                             the connection or breaks it, or local_address
//                             is not one of this machine's
//   REGDB_E_CLASSNOTREG       the server has no class object for clsid
//   and whatever the server's class object answers.
HRESULT CoCreateInstanceEx(const CLSID& clsid, const std::string& host, const IID& iid, void** out,
                           uint32_t local_address = 0);

// Loads a library (once per process) and runs its DllRegisterServer or
// DllUnregisterServer, as an installer does.
HRESULT RegisterServerLibrary(const std::string& path);
HRESULT UnregisterServerLibrary(const std::string& path);

}  // namespace platform
