// Identifiers of Quillcore's classes, interfaces and type library.
#pragma once

// The type library's identifier, name, help text and version, all held as text.
constexpr char kLibIdQuillcore[] = "{08EA5B01-738C-11D2-92CA-00805FBD8834}";
constexpr char kQuillcoreTypeLibName[] = "QUILLCORELib";
constexpr char kQuillcoreTypeLibHelp[] = "Quillcore 1.0 Type Library";
constexpr char kQuillcoreTypeLibVersion[] = "1.0";

// Each class has four entries: its class identifier, its interface identifier, a ProgID ending in
// ".1" and a version-independent ProgID without that suffix.
constexpr char kClsidNote[] = "{08EA5B0E-738C-11D2-92CA-00805FBD8834}";
constexpr char kIidINote[] = "{08EA5B0D-738C-11D2-92CA-00805FBD8834}";
constexpr char kProgIdNote[] = "Quillcore.Note.1";
constexpr char kVersionIndependentProgIdNote[] = "Quillcore.Note";

// This class identifier and kClsidNoteNetwork share one digit series, while all three interface
// identifiers share the library's series.
constexpr char kClsidQuilladmin[] = "{71D5EA7D-6F93-11D2-92C7-00805FBD8834}";
constexpr char kIidIQuilladmin[] = "{08EA5B0F-738C-11D2-92CA-00805FBD8834}";
constexpr char kProgIdQuilladmin[] = "Quillcore.Quilladmin.1";
constexpr char kVersionIndependentProgIdQuilladmin[] = "Quillcore.Quilladmin";

constexpr char kClsidNoteNetwork[] = "{71D5EA7B-6F93-11D2-92C7-00805FBD8834}";
constexpr char kIidINoteNetwork[] = "{08EA5B10-738C-11D2-92CA-00805FBD8834}";
constexpr char kProgIdNoteNetwork[] = "Quillcore.NoteNetwork.1";
constexpr char kVersionIndependentProgIdNoteNetwork[] = "Quillcore.NoteNetwork";
