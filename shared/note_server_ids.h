// Identifiers of Quillet Service's COM class, its interface and type library.
#pragma once

constexpr char kAppIdQuilletServer[] = "{BCF34812-00CC-11D2-922D-00805FBD8834}";
constexpr char kClsidNoteServer[] = "{BCF3481F-00CC-11D2-922D-00805FBD8834}";
constexpr char kIidINoteServer[] = "{BCF3481E-00CC-11D2-922D-00805FBD8834}";
constexpr char kLibIdQuilletServer[] = "{BCF34811-00CC-11D2-922D-00805FBD8834}";
constexpr char kProgIdNoteServer[] = "NoteServer.NoteServer.1";
constexpr char kVersionIndependentProgIdNoteServer[] = "NoteServer.NoteServer";
