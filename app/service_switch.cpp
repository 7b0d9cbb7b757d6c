/*
 * Turns a ServiceSwitch offer into a yes/no question added after the text of the run's end box.
 * When the user accepts, it saves the chain's service choice with WriteServiceChoice.
 * AskServiceSwitch reports one of three answers, so the caller knows whether to run again and
 * whether the file changed. ApplyServiceSwitch makes the same switch in an in-memory Services
 * value, which it finds by comparing the offer's setting key.
 */
#include "app/service_switch.h"

#include <system_error>

#include "app/dialogs.h"
#include "app/window_settings.h"

namespace varunda::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

} // namespace

SwitchAnswer AskServiceSwitch(QWidget* parent, const QString& endText, const ServiceSwitch& offer,
                              const std::filesystem::path& iniFile) {
  // The wording depends only on whether the offer moves the chain to ChainService::Current; any
  // other target gets the second phrase.
  const QString which = offer.to == ChainService::Current ? U("今のサービス") : U("説明どおりのサービス");
  // The placeholders are filled in order: chain label, the wording chosen above, the setting key,
  // and the exact value WriteServiceChoice will store for it.
  const QString question = U("%1を%2から読むように設定を変えて（%3=%4）、もう一度実行しますか？")
                               .arg(Text(offer.chainLabel), which, Text(offer.setting.key),
                                    Text(offer.setting.ValueOf(offer.to)));
  QString text = endText;
  // This puts the question on its own line; an empty end text becomes a single newline before the
  // question.
  if (!text.endsWith(QLatin1Char('\n')))
    text += QLatin1Char('\n');
  if (!MessageBox::Question(parent, QStringLiteral("Error"), text + question))
    return SwitchAnswer::Declined;
  if (WriteServiceChoice(iniFile, offer.setting, offer.to))
    return SwitchAnswer::Switched;
  std::error_code ec;
  // If absolute() fails, ec is set and the message shows the path as it was given.
  const std::filesystem::path full = std::filesystem::absolute(iniFile, ec);
  MessageBox::Critical(parent, QStringLiteral("Varunda"),
                       U("%1 に書き込めません").arg(QString::fromStdString((ec ? iniFile : full).string())));
  return SwitchAnswer::NotSaved;
}

void ApplyServiceSwitch(Services& services, const ServiceSwitch& offer) {
  // A key that matches neither known setting leaves services unchanged.
  if (offer.setting.key == kLawsonApiSetting.key)
    services.lawsonApi = offer.to;
  else if (offer.setting.key == kFamilyMartApiSetting.key)
    services.familyMartApi = offer.to;
}

} // namespace varunda::ui
