#include "app/dialogs.h"

#include <QFileDialog>
#include <QPointer>
#include <QQueue>
#include <algorithm>
#include <vector>

#include "app/window_font.h"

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

// A box on screen (or being answered from the queue), innermost last.
struct OpenBox {
  const QWidget* owner = nullptr; // the window it belongs to
  bool question = false;
  QPointer<QMessageBox> box; // null while a queued answer stands in for it
  bool dismissed = false;
};

std::vector<OpenBox*>& OpenBoxes() {
  static std::vector<OpenBox*> open;
  return open;
}

// Keeps `open` on the list of open boxes for as long as it is in scope.
class Opened {
public:
  explicit Opened(OpenBox& open) : open_(open) { OpenBoxes().push_back(&open_); }
  ~Opened() {
    auto& all = OpenBoxes();
    all.erase(std::remove(all.begin(), all.end(), &open_), all.end());
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

private:
  OpenBox& open_;
};

} // namespace

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
  OpenBox open;
  open.owner = parent != nullptr ? parent->window() : nullptr;
  open.question = buttons.testFlag(QMessageBox::No);
  const Opened opened(open);
  if (!Answers().isEmpty()) {
    ShownLog().append({icon, caption, text, buttons, defaultButton});
    const Answer answer = Answers().dequeue();
    if (answer.meanwhile)
      answer.meanwhile();
    return open.dismissed ? QMessageBox::No : answer.button;
  }
  QMessageBox box(icon, caption, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  box.setEscapeButton(buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
  // QMessageBox::setWindowModality makes the box a plain dialog again, dropping any window
  // flag set before it: the modality comes first.
  box.setWindowModality(Qt::ApplicationModal);
  // The user must see the answer is wanted even when another program's window lies over ours.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // A box is a window of its own and takes the desktop's font unless told; it speaks in the
  // window's Japanese face.
  box.setFont(open.owner != nullptr ? open.owner->font() : JapaneseFont(12));
  open.box = &box;
  const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  return open.dismissed ? QMessageBox::No : answer;
}

void MessageBox::DismissQuestions(const QWidget* owner) {
  const QWidget* window = owner != nullptr ? owner->window() : nullptr;
  for (OpenBox* open : OpenBoxes()) {
    if (!open->question || open->owner != window || open->dismissed)
      continue;
    open->dismissed = true;
    if (open->box)
      open->box->done(QMessageBox::No);
  }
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
