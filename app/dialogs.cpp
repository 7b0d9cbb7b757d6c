#include "app/dialogs.h"

#include <QFileDialog>
#include <QQueue>

namespace varunda::ui {
namespace {

// GUI-thread only, like the dialogs they stand in for.
struct Answer {
  QMessageBox::StandardButton button;
  std::function<void()> meanwhile;
};

QQueue<Answer>& Answers() {
  static QQueue<Answer> answers;
  return answers;
}

QList<MessageBox::Shown>& ShownLog() {
  static QList<MessageBox::Shown> shown;
  return shown;
}

QQueue<QString>& FileNames() {
  static QQueue<QString> names;
  return names;
}

QString& LastProposed() {
  static QString proposed;
  return proposed;
}

} // namespace

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
  if (!Answers().isEmpty()) {
    ShownLog().append({icon, caption, text, buttons, defaultButton});
    const Answer answer = Answers().dequeue();
    if (answer.meanwhile)
      answer.meanwhile();
    return answer.button;
  }
  QMessageBox box(icon, caption, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  box.setEscapeButton(buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
  // The user must see the answer is wanted even when the window lies under another one.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setWindowModality(Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::Information(QWidget* parent, const QString& caption, const QString& text) {
  Show(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBox::Critical(QWidget* parent, const QString& caption, const QString& text) {
  Show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBox::Question(QWidget* parent, const QString& caption, const QString& text, bool defaultNo) {
  auto answer = Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                     defaultNo ? QMessageBox::No : QMessageBox::Yes);
  return answer == QMessageBox::Yes;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer, std::function<void()> meanwhile) {
  Answers().enqueue({answer, std::move(meanwhile)});
}

QList<MessageBox::Shown> MessageBox::takeShown() {
  QList<Shown> shown;
  shown.swap(ShownLog());
  return shown;
}

bool MessageBox::hasQueuedAnswers() { return !Answers().isEmpty(); }

void MessageBox::clearNextAnswers() { Answers().clear(); }

QString FileDialog::getSaveFileName(QFileDialog& dialog, const QString& proposed) {
  LastProposed() = proposed;
  if (!FileNames().isEmpty())
    return FileNames().dequeue();
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted)
    return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void FileDialog::setNextFileName(const QString& fileName) { FileNames().enqueue(fileName); }

void FileDialog::clearNextFileNames() { FileNames().clear(); }

QString FileDialog::lastProposedName() { return LastProposed(); }

} // namespace varunda::ui
