#include "app/frm_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/dialogs.h"
#include "app/file_columns.h"
#include "app/run_worker.h"
#include "app/window_font.h"
#include "app/window_frame.h"
#include "app/window_settings.h"
#include "common/prefectures.h"

namespace varunda::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Client area of the window, at 96 dots per inch.
constexpr int kClientWidth = 317;
constexpr int kClientHeight = 261;
constexpr int kItemHeight = 16;

// Draws the dotted focus rectangle around the current prefecture while the list has the
// focus, as a Windows check list box does; the styles Qt offers here draw none on a
// highlighted item, so a keyboard user could not tell where Space would check.
class FocusRectDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!option.state.testFlag(QStyle::State_HasFocus))
      return;
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->setPen(
        QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

} // namespace

TFrmMain::TFrmMain(Adapters adapters, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      adapters_(std::move(adapters)),
      fileOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Varunda"));
  setFont(JapaneseFont(12));
  // The face colour of buttons, as the dialog-like window was designed.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFixedSize(kClientWidth, kClientHeight);
  // No position of its own: the window system places the window, so a second copy (on
  // another settings folder) does not open exactly over the first.
  BuildControls();
  TaskbarReady = taskbar_.Initialize();
}

TFrmMain::~TFrmMain() {
  // Join any thread still going before the controls it reports to disappear.
  Worker.reset();
  retired_.reset();
}

void TFrmMain::BuildControls() {
  grp01 = new QGroupBox(U(" コンビニ店舗の選択 "), this);
  grp01->setObjectName(QStringLiteral("grp01"));
  grp01->setGeometry(8, 16, 160, 88);
  rdShop1 = new QRadioButton(U(" セブンイレブン店舗"), grp01);
  rdShop2 = new QRadioButton(U(" ローソン店舗"), grp01);
  rdShop3 = new QRadioButton(U(" ファミリーマート店舗"), grp01);
  const QString radioNames[] = {QStringLiteral("rdShop1"), QStringLiteral("rdShop2"),
                                QStringLiteral("rdShop3")};
  QRadioButton* radios[] = {rdShop1, rdShop2, rdShop3};
  for (int i = 0; i < 3; ++i) {
    radios[i]->setObjectName(radioNames[i]);
    radios[i]->setGeometry(12, 20 + 20 * i, 129, 17);
  }
  rdShop1->setChecked(true);
  for (QRadioButton* radio : radios)
    connect(radio, &QRadioButton::toggled, this, &TFrmMain::FollowCheckedChain);
  FollowCheckedChain();

  chkArea = new QCheckBox(U(" 都道府県の選択 :"), this);
  chkArea->setObjectName(QStringLiteral("chkArea"));
  // The designed 12 px are less than the check mark's square in the styles Qt draws with: the
  // box is as tall as the square needs, about the same middle line, so no edge is cut off.
  const int checkHeight = std::max(12, chkArea->sizeHint().height());
  chkArea->setGeometry(181, 14 + (12 - checkHeight) / 2, 117, checkHeight);
  // Checking in code acts as a click does: the list follows the box.
  connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);

  clstArea = new QListWidget(this);
  clstArea->setObjectName(QStringLiteral("clstArea"));
  clstArea->setGeometry(178, 32, 130, 196);
  clstArea->setFont(JapaneseFont(13));
  clstArea->setUniformItemSizes(true);
  clstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
  clstArea->setItemDelegate(new FocusRectDelegate(clstArea));
  for (const char* name : kPrefectureNamesUtf8) {
    auto* item = new QListWidgetItem(U(name), clstArea);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setSizeHint(QSize(0, kItemHeight));
  }
  connect(clstArea, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
    if (!settingChecks_)
      clstAreaClickCheck();
  });

  btnAction = new QPushButton(U("取得開始 (&R)"), this);
  btnAction->setObjectName(QStringLiteral("btnAction"));
  btnAction->setGeometry(8, 138, 160, 28);
  connect(btnAction, &QPushButton::clicked, this, &TFrmMain::btnActionClick);

  btnClear = new QPushButton(U("クリア (&N)"), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  btnClear->setGeometry(8, 168, 160, 28);
  connect(btnClear, &QPushButton::clicked, this, &TFrmMain::btnClearClick);

  btnCancel = new QPushButton(U("キャンセル (&C)"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(8, 198, 160, 28);
  btnCancel->setEnabled(false);
  connect(btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);
  stopCountdown_ = new QTimer(this);
  stopCountdown_->setInterval(1000);
  connect(stopCountdown_, &QTimer::timeout, this, &TFrmMain::ShowStopCountdown);

  // Right-aligned at x 308, so a longer text grows to the left.
  lblStatus = new QLabel(U("\u3000\u3000"), this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setGeometry(8, 232, 300, 12);
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  prgBar = new QProgressBar(this);
  prgBar->setObjectName(QStringLiteral("prgBar"));
  prgBar->setGeometry(0, kClientHeight - 16, kClientWidth, 16);
  prgBar->setTextVisible(false);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  setTabOrder(rdShop1, rdShop2);
  setTabOrder(rdShop2, rdShop3);
  setTabOrder(rdShop3, chkArea);
  setTabOrder(chkArea, clstArea);
  setTabOrder(clstArea, btnAction);
  setTabOrder(btnAction, btnClear);
  setTabOrder(btnClear, btnCancel);

  saveDlg = new QFileDialog(this, U("取得情報の保存先を指定してください"));
  saveDlg->setObjectName(QStringLiteral("saveDlg"));
  saveDlg->setAcceptMode(QFileDialog::AcceptSave);
  saveDlg->setFileMode(QFileDialog::AnyFile);
  saveDlg->setNameFilter(U("CSVファイル (*.csv)"));
  saveDlg->setOption(QFileDialog::DontConfirmOverwrite, false);
  saveDlg->setSizeGripEnabled(true);
  // Qt's own dialog, which speaks the Japanese of Qt's translations; a desktop's native one
  // would follow the desktop's language instead.
  saveDlg->setOption(QFileDialog::DontUseNativeDialog, true);
  saveDlg->setProxyModel(new JapaneseFileColumns(saveDlg));
}

void TFrmMain::FollowCheckedChain() {
  // The chain choice is one stop on the Tab key, the checked button, as a group of option
  // buttons is on a Windows desktop; the arrow keys move between the three.
  for (QRadioButton* radio : {rdShop1, rdShop2, rdShop3})
    radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TFrmMain::SetDemo(const Services& services, double pauseScale) {
  fixedServices_ = FixedServices{services, pauseScale};
  setWindowTitle(U("Varunda（デモ）"));
}

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!AskForFixedFrame(*this))
    qWarning("the window manager could not be asked for a frame without maximise button");
  if (shownOnce_)
    return;
  shownOnce_ = true;
  // Applied once the window is up, from the window's own event queue.
  QMetaObject::invokeMethod(this, &TFrmMain::LoadSettings, Qt::QueuedConnection);
}

void TFrmMain::LoadSettings() {
  const auto choices = ReadWindowChoices(SettingsFilePath());
  if (!choices) {
    clstArea->setCurrentRow(0);
    return;
  }
  if (choices->selShop == 1)
    rdShop2->setChecked(true);
  if (choices->selShop == 2)
    rdShop3->setChecked(true);

  int first = 0;
  if (!choices->selArea.empty()) {
    bool all = true;
    int firstChecked = -1;
    {
      QScopedValueRollback<bool> inCode(settingChecks_, true);
      for (int i = 0; i < clstArea->count(); ++i) {
        const auto pos = static_cast<std::size_t>(i);
        const bool on = pos < choices->selArea.size() && choices->selArea[pos] == '1';
        clstArea->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (!on)
          all = false;
        if (on && firstChecked < 0)
          firstChecked = i;
      }
    }
    first = firstChecked < 0 ? 0 : firstChecked;
    if (all)
      chkArea->setChecked(true);
  }
  clstArea->setCurrentRow(first);
}

bool TFrmMain::SaveSettings() {
  WindowChoices choices;
  choices.selShop = rdShop2->isChecked() ? 1 : rdShop3->isChecked() ? 2 : 0;
  for (int i = 0; i < clstArea->count(); ++i) {
    choices.selArea += clstArea->item(i)->checkState() == Qt::Checked ? '1' : '0';
  }
  const auto path = SettingsFilePath();
  if (WriteWindowChoices(path, choices))
    return true;
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec);
  MessageBox::Critical(this, QStringLiteral("Varunda"),
                       U("%1 に書き込めません").arg(QString::fromStdString((ec ? path : full).string())));
  return false;
}

void TFrmMain::SetItemChecks(bool checked) {
  QScopedValueRollback<bool> inCode(settingChecks_, true);
  for (int i = 0; i < clstArea->count(); ++i)
    clstArea->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TFrmMain::AnyItemChecked() const {
  for (int i = 0; i < clstArea->count(); ++i) {
    if (clstArea->item(i)->checkState() == Qt::Checked)
      return true;
  }
  return false;
}

bool TFrmMain::AllItemsChecked() const {
  for (int i = 0; i < clstArea->count(); ++i) {
    if (clstArea->item(i)->checkState() != Qt::Checked)
      return false;
  }
  return true;
}

void TFrmMain::chkAreaClick() {
  SetItemChecks(chkArea->isChecked());
  if (clstArea->count() == 0)
    return;
  clstArea->setCurrentRow(0);
  clstArea->setFocus();
}

void TFrmMain::clstAreaClickCheck() {
  // The box follows the list without its own handler running, which would re-check the list.
  const bool all = AllItemsChecked();
  if (chkArea->isChecked() == all)
    return;
  QSignalBlocker detached(chkArea);
  chkArea->setChecked(all);
}

void TFrmMain::btnClearClick() {
  if (!MessageBox::Question(this, U("変更確認"), U("設定した条件を初期化します。\nよろしいですか？")))
    return;
  rdShop1->setChecked(true);
  chkArea->setChecked(false);
  SetItemChecks(false);
  clstArea->setCurrentRow(0);
}

QString TFrmMain::ChainLabel() const {
  if (rdShop1->isChecked())
    return rdShop1->text().trimmed();
  if (rdShop2->isChecked())
    return rdShop2->text().trimmed();
  if (rdShop3->isChecked())
    return rdShop3->text().trimmed();
  return {};
}

Chain TFrmMain::CheckedChain() const {
  if (rdShop1->isChecked())
    return Chain::SevenEleven;
  if (rdShop2->isChecked())
    return Chain::Lawson;
  return Chain::FamilyMart;
}

} // namespace varunda::ui
