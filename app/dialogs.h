#pragma once
// The window's message boxes and its save-file choice, each behind a seam that tests can
// script (after KeePassXC's MessageBox::setNextAnswer and FileDialog::setNextFileName).
// Production code always shows the real dialogs: an answer is returned without a dialog only
// when a test queued one.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace varunda::ui {

class MessageBox {
public:
  // What a box showed; tests read it back to check caption, text, icon and default button.
  struct Shown {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
  };

  // An information box: OK only.
  static void Information(QWidget* parent, const QString& caption, const QString& text);
  // The application's own error box (stop icon, OK only).
  static void Critical(QWidget* parent, const QString& caption, const QString& text);
  // A Yes/No question; true for Yes. `defaultNo` preselects No.
  static bool Question(QWidget* parent, const QString& caption, const QString& text, bool defaultNo = false);
  // Closes every question still open over `owner`'s window as if answered No: what it asked
  // about has been settled meanwhile (a run has ended under its cancel question). Each call
  // that opened one then returns false.
  static void DismissQuestions(const QWidget* owner);

  // Test seam: the next box is answered with `answer` instead of being shown; `meanwhile`,
  // when given, runs first, as if the user did it while the box was up (a question dismissed
  // meanwhile is answered No, whatever was queued).
  static void setNextAnswer(QMessageBox::StandardButton answer, std::function<void()> meanwhile = {});
  // The boxes answered from the queue so far, oldest first; cleared by takeShown().
  static QList<Shown> takeShown();
  static bool hasQueuedAnswers();
  static void clearNextAnswers();

private:
  static QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton);
};

class FileDialog {
public:
  // Runs the save dialog with `proposed` as its file name; the chosen path, or empty when
  // the user cancelled.
  static QString getSaveFileName(QFileDialog& dialog, const QString& proposed);

  // Test seam: the next call returns `fileName` (empty: cancelled) without showing the dialog.
  static void setNextFileName(const QString& fileName);
  static void clearNextFileNames();
  // The file name the last call proposed.
  static QString lastProposedName();
};

} // namespace varunda::ui
