/*
 * Adapts the session's link table to a Qt table model. Once attach makes the model the session's
 * ListRows, the engine reports each change as a pair: inserting then inserted, removing then
 * removed, or resetting then rebuilt or cleared. Each pair is turned into the matching begin and
 * end call, and rows_ changes only between them, so the view's row count and the model's always
 * agree. Cells hold nothing and are read from the table each time data is asked.
 */
#include "ui/link_list_model.h"

#include <QHeaderView>
#include <QTableView>

#include "text/text.h"
#include "text/text_ids.h"
#include "ui/qt_text.h"

// The pictures live in a static library: their resource is registered by hand.
static void register_icons() { Q_INIT_RESOURCE(icons); }

namespace vt {

// rows_ starts from the table's current listed count; no change notices arrive until attach is
// called.
LinkListModel::LinkListModel(Session& session, QObject* parent) : QAbstractTableModel(parent), s_(session) {
    register_icons();
    rows_ = static_cast<int>(s_.table.listed_count());
}

LinkListModel::~LinkListModel() {
    // The model is detached only when it is still the session's rows, so destroying an older model
    // cannot cut off a newer one.
    if (&s_.rows() == this) s_.set_rows(nullptr);
}

void LinkListModel::attach() { s_.set_rows(this); }

// told_before returns true, so the engine calls this before the table changes and inserted
// afterwards, as Qt's begin and end calls require.
void LinkListModel::inserting(std::uint32_t row) { beginInsertRows({}, static_cast<int>(row), static_cast<int>(row)); }

void LinkListModel::inserted(LinkRecord&, std::uint32_t) {
    rows_ += 1;
    endInsertRows();
}

void LinkListModel::removing(std::uint32_t row) { beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row)); }

void LinkListModel::removed(std::uint32_t) {
    rows_ -= 1;
    endRemoveRows();
}

// One row changed in place: all four columns of that row are redrawn, and the row count is left
// alone.
void LinkListModel::refreshed(LinkRecord&, std::uint32_t row) {
    const int r = static_cast<int>(row);
    Q_EMIT dataChanged(index(r, 0), index(r, 3));
}

void LinkListModel::redrawn(LinkRecord& record, std::uint32_t row) { refreshed(record, row); }

void LinkListModel::resetting() { beginResetModel(); }

// A reset may change any number of rows, so the count is read from the table again rather than
// adjusted. Both rebuilt and cleared end the reset that resetting began, and rebuilt's row count
// is not used.
void LinkListModel::reset_done() {
    rows_ = static_cast<int>(s_.table.listed_count());
    endResetModel();
}

void LinkListModel::rebuilt(std::uint32_t) { reset_done(); }

void LinkListModel::cleared() { reset_done(); }

// A flat table: a valid parent has no rows and no columns.
int LinkListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int LinkListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

// Bounded by rows_, the count the view was last told, rather than by the table; a row outside it
// gives null.
LinkRecord* LinkListModel::record(int row) const {
    if (row < 0 || row >= rows_) return nullptr;
    return s_.table.listed_at(static_cast<std::uint32_t>(row));
}

// The names must follow RowIcon's order, one per value. Each icon is loaded from the resource the
// first time it is asked for and then kept in a cache shared by every model.
QIcon LinkListModel::icon(RowIcon which) {
    static const char* const names[] = {"confirmed", "unconfirmed", "external", "moved", "bad",  "cgi",       "image",
                                        "page",      "form",        "mail",     "ftp",   "file", "timed_out", "anchor"};
    static std::array<QIcon, std::size(names)> icons;
    QIcon& i = icons[static_cast<std::size_t>(which)];
    if (i.isNull()) i = QIcon(QString(":/icons/%1.svg").arg(names[static_cast<int>(which)]));
    return i;
}

QVariant LinkListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const LinkRecord* r = record(index.row());
    if (!r) return {};
    // Only column 0 carries an icon, chosen from the record and from whether status icons are
    // switched on.
    if (role == Qt::DecorationRole && index.column() == 0) return icon(row_icon(*r, s_.project.show_status_icons != 0));
    // Tooltips show the same text as the cell, so a cut-off cell can be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case 0:
        // With file names on, column 0 shows the record's file name, except for mail links, which
        // keep their title.
        if (s_.project.show_file_names && !(r->kind_flags & LINK_MAIL)) return qtext(file_name_text(s_, *r));
        return qtext(r->title.view());
    case 1: return qtext(r->url.view());
    case 2: return qtext(r->size_text.view());
    case 3: return qtext(r->source_url.view());
    default: return {};
    }
}

QVariant LinkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3) return {};
    static const TextId headers[] = {TXT_TITLE_LABEL, TXT_URL_LABEL, TXT_SIZE_LABEL, TXT_SOURCE_LABEL};
    return qtext(headers[section]);
}

void configure_link_view(QTableView* view, LinkListModel* model) {
    view->setModel(model);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setIconSize(QSize(16, 16));
    view->verticalHeader()->hide();
    // Every row is one line: the view need not measure rows it does not show.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setSectionsClickable(false);
    // Title 300, URL 300, size 80, source 320 pixels.
    const int widths[] = {300, 300, 80, 320};
    for (int c = 0; c < 4; ++c) view->setColumnWidth(c, widths[c]);
}

}  // namespace vt
