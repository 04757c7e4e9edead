// The machine-wide event Quillet Service holds from its start until it
// stops, so that the programs of its machine can tell it runs.
#pragma once

constexpr char kServiceStartedEvent[] = "quillService_StartOK";
