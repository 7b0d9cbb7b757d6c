#pragma once
// The save dialog's file list in Japanese throughout. Qt's file-system model takes the type of
// a folder from a text Qt's Japanese translation lacks ("Folder"), and writes sizes and dates
// in the desktop's locale, which is English under LANG=C; this view of the model gives those
// three columns in the Japanese the rest of the dialog speaks.
#include <QIdentityProxyModel>

namespace varunda::ui {

class JapaneseFileColumns : public QIdentityProxyModel {
  Q_OBJECT
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace varunda::ui
