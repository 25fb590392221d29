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
            // "8,08 кБ": the traditional units have Russian names; the IEC
            // ones ("KiB") stay English in every locale.
            return QLocale().formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
        }
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

}  // namespace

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
