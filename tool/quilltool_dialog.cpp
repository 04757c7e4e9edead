/*
 * Builds the client settings dialog from four group boxes, fills it at construction and writes it
 * back on OK. kPortBoxes drives both ReadValues and accept by index, so each m_Ports[i] stays
 * paired with its registry value and its default, and only the entries past the first kServerPorts
 * are editable. accept checks every port's range, then the server ports for duplicates, then the
 * interface address. Only when all of these pass does it write every value, so a refusal stores
 * nothing. Widgets carry numeric object names, by which the tests find them.
 */
#include "tool/quilltool_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "shared/config/client_settings.h"
#include "shared/config/dotted_address.h"
#include "shared/config/network_defaults.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/dialog_controls.h"
#include "shared/gui/program_icon.h"
#include "shared/gui/user_alerts.h"
#include "tool/tool_strings.h"

namespace {

// Five digits are enough for 65535.
constexpr int kPortLength = 5;
constexpr unsigned kLowestPort = 10000;

// One row per port box: its object name, its registry value name, and its label and help texts.
struct PortBox {
  const char* id;
  const char* value;
  const char* label;
  const char* help;
  uint16_t default_port;  // what the engine starts from when the value is not set
};
// The first three are the server's, which the engine takes over at login.
constexpr size_t kServerPorts = 3;
// The order is load-bearing: index i is the edit m_Ports[i] and the slot ports[i] in accept, and
// the first kServerPorts entries are shown disabled.
constexpr PortBox kPortBoxes[] = {
    {"1000", client_value::kMCastPort, text::kMulticastLabel, text::kMulticastHelp, kDefaultMCastPort},
    {"1001", client_value::kServerConnPort, text::kConnectionLabel, text::kConnectionHelp, kDefaultConnPort},
    {"1002", client_value::kServerUdpPort, text::kDatagramLabel, text::kDatagramHelp, kDefaultUdpPort},
    {"1003", client_value::kClientUdpPort, text::kClientDatagramLabel, text::kClientDatagramHelp, kDefaultClientPort},
};

QLabel* CreateLabel(const char* label, QWidget* buddy) {
  auto* text = new QLabel(label);
  text->setBuddy(buddy);
  return text;
}

QLabel* CreateExplanation(const char* explanation) {
  auto* text = new QLabel(explanation);
  text->setWordWrap(true);
  return text;
}

bool IsPort(const QString& text, uint16_t* port) {
  // Only digits pass, so signs, blanks and letters are refused; "5o587" stops here.
  if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; })) return false;
  unsigned value = text.toUInt();  // 0 when empty
  // A number too large for toUInt also gives 0, so it is refused here as being below 10000.
  if (value < kLowestPort || value > 0xFFFF) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Only the three server ports are compared, as the pairs (0,1), (0,2) and (1,2); the client port
// may equal any of them.
bool HasDuplicateServerPorts(const uint16_t (&ports)[std::size(kPortBoxes)]) {
  for (size_t i = 0; i < kServerPorts; ++i)
    for (size_t j = i + 1; j < kServerPorts; ++j)
      if (ports[i] == ports[j]) return true;
  return false;
}

// Four numbers 0-255 at the start of digits and dots (the edit holds at most
// 15); what follows the fourth is not looked at.
bool IsInterfaceAddress(const std::string& text) {
  std::optional<std::array<int, 4>> parts = ReadDottedNumbers(text);
  return parts && std::ranges::all_of(*parts, [](int p) { return p <= 255; });
}

// Resource 100: the icon and the version.
void ShowAboutBox(QWidget* parent) {
  // A modal box on the stack; its widgets belong to it through its layout.
  QDialog about(parent);
  about.setObjectName("100");
  about.setWindowTitle(text::kAboutTitle);
  auto* icon = new QLabel;
  icon->setPixmap(parent->windowIcon().pixmap(32, 32));
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(new QLabel(text::kAboutText));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  // The object names "100" and "1" let tests find the box and its button.
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* layout = new QVBoxLayout(&about);
  layout->addLayout(row);
  layout->addWidget(buttons);
  about.exec();
}

}  // namespace

CQuilltoolDialog::CQuilltoolDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("102");
  setWindowTitle(text::kTitle);
  setWindowIcon(ProgramIcon("quilltool"));
  QDialogButtonBox* buttons = CreateOkCancel(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CreatePortsBox());
  layout->addWidget(CreateInterfaceBox());
  layout->addWidget(CreateLoggingBox());
  layout->addWidget(CreateHopsBox());
  layout->addWidget(buttons);
  // A dialog of fixed size, tall enough for its wrapped explanations.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Reading the values has to come after the boxes are built, because it fills m_Ports,
  // m_Interface, m_LogFile and m_Verbose, which are null until then.
  AddAboutItem();
  ReadValues();
}

QGroupBox* CQuilltoolDialog::CreatePortsBox() {
  auto* box = new QGroupBox(text::kPortsBox, this);
  auto* form = new QFormLayout(box);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  for (size_t i = 0; i < std::size(kPortBoxes); ++i) {
    m_Ports[i] = CreateEdit(box, kPortBoxes[i].id, kPortLength);
    // Indices 0 to 2 hold the server's ports, shown but disabled.
    m_Ports[i]->setEnabled(i >= kServerPorts);
    form->addRow(CreateLabel(kPortBoxes[i].label, m_Ports[i]), m_Ports[i]);
    form->addRow(CreateExplanation(kPortBoxes[i].help));
  }
  auto* note = new QLabel(text::kServerSetNote, box);
  note->setObjectName("1008");
  form->addRow(note);
  return box;
}

QGroupBox* CQuilltoolDialog::CreateInterfaceBox() {
  auto* box = new QGroupBox(text::kInterfaceBox, this);
  m_Interface = CreateEdit(box, "1004", kDottedAddressLength);
  auto* grid = new QGridLayout(box);
  grid->addWidget(CreateLabel(text::kInterfaceLabel, m_Interface), 0, 0);
  grid->addWidget(m_Interface, 0, 1);
  grid->addWidget(CreateExplanation(text::kInterfaceHelp), 1, 0, 1, 3);
  grid->addWidget(CreateExplanation(text::kInterfaceCardsHelp), 2, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  return box;
}

QGroupBox* CQuilltoolDialog::CreateLoggingBox() {
  auto* box = new QGroupBox(text::kLoggingBox, this);
  m_Verbose = new QCheckBox(text::kVerboseBox, box);
  m_Verbose->setObjectName("1005");
  // A longer path would read back as no log at all.
  m_LogFile = CreateEdit(box, "1006", static_cast<int>(client_value::kLogFileSize - 1));
  auto* browse = new QPushButton(text::kBrowseButton, box);
  browse->setObjectName("1007");
  // This keeps Browse from becoming the default button when it has focus.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &CQuilltoolDialog::BrowseLogFile);
  auto* grid = new QGridLayout(box);
  grid->addWidget(m_Verbose, 0, 0, 1, 3);
  grid->addWidget(CreateLabel(text::kLogFileLabel, m_LogFile), 1, 0);
  grid->addWidget(m_LogFile, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->setColumnStretch(1, 1);
  return box;
}

QGroupBox* CQuilltoolDialog::CreateHopsBox() {
  auto* box = new QGroupBox(text::kHopsBox, this);
  // The hops edit is disabled and left empty, and no member keeps it, so nothing is read into it
  // or stored from it.
  auto* hops = new QLineEdit(box);
  hops->setObjectName("1009");
  hops->setEnabled(false);
  auto* row = new QHBoxLayout(box);
  row->addWidget(CreateLabel(text::kHopsLabel, hops));
  row->addWidget(hops);
  row->addWidget(new QLabel(text::kHopsNote, box), 1);
  return box;
}

// Linux window managers keep the system menu to themselves: the item lives in
// the dialog's own context menu instead.
void CQuilltoolDialog::AddAboutItem() {
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  auto* about = new QAction(text::kAboutItem, this);
  about->setObjectName("16");
  connect(about, &QAction::triggered, this, [this] { ShowAboutBox(this); });
  // With ActionsContextMenu, the dialog's right-click menu lists its actions: the separator, then
  // About.
  addActions({separator, about});
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CQuilltoolDialog::ReadValues() {
  // A port not set shows the default the engine starts from, not the marker.
  for (size_t i = 0; i < std::size(kPortBoxes); ++i) {
    uint16_t port = CClientSettings::Values().ReadPort(kPortBoxes[i].value);
    m_Ports[i]->setText(QString::number(port == CRegistryValues::kPortMissing ? kPortBoxes[i].default_port : port));
  }
  std::string address = CClientSettings::NetInterface();
  m_Interface->setText(address.empty() ? QString("0.0.0.0") : FromAnsi(address));
  m_LogFile->setText(FromAnsi(CClientSettings::LogFile()));
  m_Verbose->setChecked(CClientSettings::LogVerbose());
}

// The folder is chosen; the log keeps its file name there (the engine's
// value is the log file's whole path).
void CQuilltoolDialog::BrowseLogFile() {
  QFileDialog browse(this);
  // Qt's own dialog, the same on every desktop.
  browse.setOption(QFileDialog::DontUseNativeDialog);
  browse.setFileMode(QFileDialog::Directory);
  browse.setOption(QFileDialog::ShowDirsOnly);
  // Empty text gives an empty fileName, so the default log name is used below.
  const QFileInfo current(m_LogFile->text().trimmed());
  // The browser only starts in the log's folder when a path is typed and that folder exists.
  if (!m_LogFile->text().trimmed().isEmpty() && current.absoluteDir().exists())
    browse.setDirectory(current.absolutePath());
  // Cancel, or a dialog with no choice, leaves the typed path untouched.
  if (browse.exec() != QDialog::Accepted || browse.selectedFiles().isEmpty()) return;
  // For example, "/nowhere/engine.log" with the folder /tmp/x chosen becomes /tmp/x/engine.log.
  const QString name = current.fileName().isEmpty() ? QString(text::kLogFileName) : current.fileName();
  m_LogFile->setText(QDir(browse.selectedFiles().first()).filePath(name));
}

void CQuilltoolDialog::accept() {
  uint16_t ports[std::size(kPortBoxes)];
  for (size_t i = 0; i < std::size(kPortBoxes); ++i)
    if (!IsPort(m_Ports[i]->text(), &ports[i])) return (void)Refuse(m_Ports[i], text::kBadPort);
  if (HasDuplicateServerPorts(ports))
    return user_alerts::ShowMessage(this, text::kDuplicatePorts, user_alerts::Severity::kWarning);
  // The interface is trimmed before it is checked and stored, while the log path is stored as
  // typed, blanks included.
  std::string address = ToAnsi(m_Interface->text().trimmed());
  if (!IsInterfaceAddress(address)) return (void)Refuse(m_Interface, text::kBadAddress);

  // Every port is written, the disabled server ports too, with the value read or its default.
  for (size_t i = 0; i < std::size(kPortBoxes); ++i) CClientSettings::WritePort(kPortBoxes[i].value, ports[i]);
  CClientSettings::Values().WriteText(client_value::kNetInterface, address);
  CClientSettings::Values().WriteText(client_value::kLogFile, ToAnsi(m_LogFile->text()));
  CClientSettings::Values().WriteNumber(client_value::kLogVerbose, m_Verbose->isChecked() ? 1 : 0);
  // The dialog closes only after every value has been written.
  QDialog::accept();
}
