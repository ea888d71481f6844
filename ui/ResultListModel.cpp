/*
 * A flat table model over a vector of rows that point into the result map. Fill walks the groups
 * once and pushes a header row and then the file rows of each group; texts are built in Text only
 * when the view asks. Check marks live in the rows; single edits notify the view per cell, bulk
 * edits use SetCheckedQuietly and then one ChecksChanged.
 */
#include "ui/ResultListModel.h"

#include <QFile>

namespace mollwick {

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child level, which a flat table does not have, so it gets zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString ResultListModel::Text(const Row& row, int column) const {
    // On a header row pRecord is the group's first file, so its name names the group.
    const CFileRecord& record = *row.pRecord;
    switch (row.kind) {
        case RowKind::Header:
            if (column == kColumnFile) {
                return QFile::decodeName(record.strName.c_str());
            }
            if (column == kColumnOccurrences) {
                // pKey is set only on header rows, and this branch runs only for headers.
                return QStringLiteral("SHA1: ") + QString::fromLatin1(row.pKey->Text());
            }
            return QString();
        case RowKind::FirstFile:
        case RowKind::OtherFile:
            if (column == kColumnOccurrences) {
                return QFile::decodeName(record.FullPath().c_str());
            }
            if (column == kColumnInfo) {
                // The two texts differ in where the colon sits; both are shown
                // as they have always been.
                const QString format = row.kind == RowKind::FirstFile
                                           ? QStringLiteral("Last modif.: %1, size: %2 bytes")
                                           : QStringLiteral("Last modif. :%1, size: %2 bytes");
                // nSize is widened to qulonglong for QString::arg.
                return format.arg(QString::fromUtf8(record.strModified))
                    .arg(static_cast<qulonglong>(record.nSize));
            }
            return QString();
    }
    return QString();
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid or out-of-range indexes and any index with a parent before m_rows is
    // touched.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return Text(row, index.column());
    }
    if (role == Qt::CheckStateRole && index.column() == kColumnFile) {
        return row.bChecked ? Qt::Checked : Qt::Unchecked;
    }
    return QVariant();
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != kColumnFile ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return false;
    }
    // Only a full Checked counts; PartiallyChecked or Unchecked both clear the mark.
    m_rows[static_cast<std::size_t>(index.row())].bChecked =
        value.value<Qt::CheckState>() == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case kColumnFile:
            return QStringLiteral("File");
        case kColumnOccurrences:
            return QStringLiteral("Occurrences");
        case kColumnInfo:
            return QStringLiteral("File info");
        default:
            return QVariant();
    }
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid cell is selectable; only the File column also gets a check box.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == kColumnFile) {
        result |= Qt::ItemIsUserCheckable;
    }
    return result;
}

void ResultListModel::Fill(CResultMap& results) {
    beginResetModel();
    m_rows.clear();
    // Header rows store &key, so the key must stay alive as long as the rows; per the class
    // contract, the window clears the rows before it frees the results.
    mollwick::ForEachDuplicateGroup(results, [this](const Digest& key,
                                                    const CDuplicateGroup& group) {
        // Groups without a first file are skipped entirely, adding no rows.
        if (group.pFirst == nullptr) {
            return;
        }
        m_rows.push_back(Row{group.pFirst.get(), &key, RowKind::Header, false});
        // ForEachFile gives const records; they are stored non-const so MutableRecordAt can hand
        // them out.
        group.ForEachFile([&](const CFileRecord& record) {
            m_rows.push_back(Row{
                const_cast<CFileRecord*>(&record), nullptr,
                &record == group.pFirst.get() ? RowKind::FirstFile : RowKind::OtherFile, false});
        });
    });
    endResetModel();
}

void ResultListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    // Also releases the vector's storage, not just its contents.
    m_rows.shrink_to_fit();
    endResetModel();
}

CFileRecord* ResultListModel::MutableRecordAt(int row) const {
    // at() throws std::out_of_range for a row outside the list.
    const Row& entry = m_rows.at(static_cast<std::size_t>(row));
    return entry.kind == RowKind::Header ? nullptr : entry.pRecord;
}

const CFileRecord* ResultListModel::RecordAt(int row) const {
    return MutableRecordAt(row);
}

bool ResultListModel::IsChecked(int row) const {
    return m_rows.at(static_cast<std::size_t>(row)).bChecked;
}

void ResultListModel::SetCheckedQuietly(int row, bool checked) {
    m_rows.at(static_cast<std::size_t>(row)).bChecked = checked;
}

void ResultListModel::ChecksChanged() {
    if (!m_rows.empty()) {
        // One signal covers the whole File column, from row 0 to the last row.
        Q_EMIT dataChanged(index(0, kColumnFile), index(rowCount() - 1, kColumnFile),
                           {Qt::CheckStateRole});
    }
}

}  // namespace mollwick
