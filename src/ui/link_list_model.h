#pragma once
// The link list's model: one row per listed record, in table order. Rows
// hold nothing; every cell is made from the record when the view asks, and
// a row's record is found through the table's listed-record counts.

#include <QAbstractTableModel>
#include <QIcon>

#include <array>

class QTableView;

#include "core/link_list.h"
#include "core/session.h"

namespace vt {

class LinkListModel : public QAbstractTableModel, public ListRows {
  public:
    explicit LinkListModel(Session& session, QObject* parent = nullptr);
    ~LinkListModel() override;

    // Becomes the session's list rows, so that the engine's changes of the
    // list reach the view.
    void attach();

    bool told_before() const override { return true; }
    void inserting(std::uint32_t row) override;
    void inserted(LinkRecord& record, std::uint32_t row) override;
    void refreshed(LinkRecord& record, std::uint32_t row) override;
    void redrawn(LinkRecord& record, std::uint32_t row) override;
    void removing(std::uint32_t row) override;
    void removed(std::uint32_t row) override;
    void resetting() override;
    void rebuilt(std::uint32_t rows) override;
    void cleared() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    LinkRecord* record(int row) const;
    static QIcon icon(RowIcon which);

  private:
    void reset_done();

    Session& s_;
    int rows_ = 0;  // what the view was last told
};

// The list's view over the model: four columns of fixed widths, one-line
// rows, whole rows selected, no sorting.
void configure_link_view(QTableView* view, LinkListModel* model);

}  // namespace vt
