// The class objects a server process offers to remote activation: it
// registers each class's factory here, and the object-RPC server
// (rpc_server.h) creates objects through them.
#pragma once

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace platform {

// Offers class_object (an IClassFactory, referenced until revoked) for
// clsid, and gives the cookie that revokes it. CO_E_OBJISREG when the class
// already has one.
HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* class_object, uint32_t* cookie);
// Withdraws a registration: activations that have not reached the class
// object yet fail, objects already made live on. CO_E_OBJNOTREG for an
// unknown cookie.
HRESULT CoRevokeClassObject(uint32_t cookie);
// The class object registered for clsid, or null.
ComPtr<IUnknown> FindRegisteredClassObject(const CLSID& clsid);

}  // namespace platform
