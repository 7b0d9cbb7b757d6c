/*
 * Shows a QFileSystemModel's size, type and date columns in Japanese. Other columns, roles and
 * source models pass through unchanged.
 */
#include "app/file_columns.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>

namespace varunda::ui {
namespace {

// The file-system model's columns.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

} // namespace

QVariant JapaneseFileColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr || role != Qt::DisplayRole || !index.isValid())
    return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  switch (index.column()) {
  case kSize:
    // Folders keep the model's own size text.
    if (files->isDir(source))
      break;
    return japanese.formattedDataSize(files->size(source));
  case kType:
    if (files->isDir(source))
      return QString::fromUtf8("フォルダー");
    break;
  case kModified:
    return japanese.toString(files->lastModified(source), QLocale::ShortFormat);
  default:
    break;
  }
  return QIdentityProxyModel::data(index, role);
}

} // namespace varunda::ui
