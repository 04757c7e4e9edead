// Test support: drives windows as a user would, finding controls by objectName,
// typing, clicking and choosing rows, and answering the modal dialogs a call opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <type_traits>

// The control `id` in `window`. A missing one is a broken test, not a failed check: it stops the run.
template <class T = QWidget>
T* Control(QWidget* window, const char* id) {
  T* control = window->findChild<T*>(id);
  if (!control) qFatal("no %s named %s", T::staticMetaObject.className(), id);
  return control;
}

// Replaces an edit's text as a user does: click into it, select all, then type.
inline void Type(QWidget* window, const char* id, const QString& text) {
  auto* edit = Control<QLineEdit>(window, id);
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Backspace);
  else
    QTest::keyClicks(edit, text);
}

inline void Click(QWidget* window, const char* id) {
  QTest::mouseClick(Control<QAbstractButton>(window, id), Qt::LeftButton);
}

// The space bar, since a click hits a check box only on its box or label.
inline void Toggle(QWidget* window, const char* id) { QTest::keyClick(Control<QCheckBox>(window, id), Qt::Key_Space); }

inline bool Checked(QWidget* window, const char* id) { return Control<QCheckBox>(window, id)->isChecked(); }

inline QStringList Rows(QWidget* window, const char* id) {
  auto* list = Control<QListWidget>(window, id);
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

inline QPoint RowCenter(QListWidget* list, const QString& row) {
  QList<QListWidgetItem*> found = list->findItems(row, Qt::MatchExactly);
  if (found.isEmpty()) qFatal("no row %s in %s", qPrintable(row), qPrintable(list->objectName()));
  return list->visualItemRect(found.first()).center();
}

// Selects the rows as a user does, the first by a click, the others by Ctrl+click.
inline void SelectRows(QWidget* window, const char* id, const QStringList& rows) {
  auto* list = Control<QListWidget>(window, id);
  Qt::KeyboardModifiers modifiers;
  for (const QString& row : rows) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, RowCenter(list, row));
    modifiers = Qt::ControlModifier;
  }
}

// A widget's double-click in QTest is the second press alone: it comes after a click and needs its release.
inline void DoubleClickRow(QWidget* window, const char* id, const QString& row) {
  auto* list = Control<QListWidget>(window, id);
  QPoint at = RowCenter(list, row);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

// Runs `act` on the modal dialog D named `id` (nullptr: any name) that the next call opens over `parent` (nullptr:
// over no window). The call may first wait for an answer from another thread with the event loop turning; the dialog
// must be open within 10 s, or the run stops, as whatever opens instead would wait for ever. act must close the
// dialog; one left open (a check failed, or the dialog refused to close) fails the test and is rejected, so the test
// goes on.
namespace window_driver_detail {
// Runs look after delay, and again every 10 ms until it says it is done.
inline void Poll(std::shared_ptr<std::function<bool()>> look, int delay) {
  QTimer::singleShot(delay, qApp, [look] {
    if (!(*look)()) Poll(look, 10);
  });
}
}  // namespace window_driver_detail

template <class D = QDialog>
void WhenOpened(QWidget* parent, const char* id, std::type_identity_t<std::function<void(D*)>> act) {
  const QString name = id ? id : D::staticMetaObject.className();
  window_driver_detail::Poll(
      std::make_shared<std::function<bool()>>([deadline = QDeadlineTimer(10000), parent = QPointer<QWidget>(parent),
                                               has_parent = parent != nullptr, any_name = !id, name, act] {
        QPointer<D> dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        QWidget* over = dialog ? dialog->parentWidget() : nullptr;
        if (parent)
          while (over && over != parent) over = over->parentWidget();
        bool opened =
            dialog && over == parent && (parent || !has_parent) && (any_name || dialog->objectName() == name);
        if (!opened) {
          if (deadline.hasExpired()) qFatal("dialog %s did not open", qPrintable(name));
          return false;
        }
        [&] {
          if (!QTest::qWaitForWindowExposed(dialog)) {
            dialog->reject();
            QFAIL("dialog not shown");
          }
          act(dialog);
          if (!dialog || !dialog->isVisible()) return;
          dialog->reject();
          QVERIFY2(QTest::currentTestFailed(), "dialog left open");
        }();
        return true;
      }),
      0);
}
