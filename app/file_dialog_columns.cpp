#include "app/file_dialog_columns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

namespace app {

namespace {

// The file system model's columns.
enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn };

// The dialog's model as it is, with its size and date written in the
// program's locale. (Its type already is: Qt takes it from the MIME
// database in the program's locale.)
class LocalisedFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == SizeColumn) {
            // A folder has no size here, as in the dialog itself.
            if (files->isDir(source))
                return QIdentityProxyModel::data(index, role);
            return fileSizeInRussian(files->size(source));
        }
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

}  // namespace

QString fileSizeInRussian(qint64 bytes)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (bytes < 0 || bytes >= 1024) {
        // The traditional units have Russian names ("кБ"); the IEC ones
        // ("KiB") stay English in every locale.
        return russian.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    }
    // 1 байт, 2 байта … 4 байта, 5 байт … 20 байт, 21 байт, 22 байта …
    const qint64 ones = bytes % 10, tens = bytes % 100;
    const bool few = ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14);
    return QStringLiteral("%1 %2").arg(bytes).arg(few ? QStringLiteral("байта") : QStringLiteral("байт"));
}

void showFileColumnsInRussian(QFileDialog &dialog)
{
    dialog.setProxyModel(new LocalisedFileColumns(&dialog));
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
        for (const int column : {SizeColumn, TypeColumn, DateColumn})
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Qt's default leaves the name column little beside the other three.
    dialog.resize(dialog.size().expandedTo(QSize(820, 480)));
}

}  // namespace app
