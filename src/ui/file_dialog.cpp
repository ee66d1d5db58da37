/*
 * Builds the project file dialog and runs it. make_project_file_dialog picks one of three accept
 * and file modes from save and must_exist, then widens the detail view's columns and the side
 * panel by finding Qt's own child widgets by object name; each adjustment is skipped when its
 * child is not found. choose_project_file owns the dialog for one exec and turns an accepted
 * choice into a path.
 */
#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <memory>

#include "ui/dialogs.h"

namespace vt {

// The caller owns the returned dialog; the filter shows only files ending in ".map".
QFileDialog* make_project_file_dialog(QWidget* parent, const QString& title, const QString& folder, bool save,
                                      bool must_exist) {
    auto* dialog = new QFileDialog(parent, title, folder, QStringLiteral("Vellumtrek (*.map)"));
    // The desktop's own dialog would speak the desktop's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    modal_dialog_frame(dialog, true);
    // A save: any name may be typed, and an existing file is confirmed before it is overwritten,
    // since DontConfirmOverwrite is not set in this branch.
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else if (must_exist) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {  // New: a new name, or an existing file to load like Open
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    dialog->setViewMode(QFileDialog::Detail);
    // The name field starts with the pattern itself, so the user sees at once what kind of file is
    // expected.
    dialog->selectFile(QStringLiteral("*.map"));
    // Every column as wide as its widest text, the name taking what is left.
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog->resize(760, 480);
    // The places on the left as wide as their names.
    auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && places->model() && splitter) {
        // The panel is sized to its widest place name plus the icon and a 32-pixel margin; e.g. a
        // widest name of 100 pixels and 16-pixel icons give 148, leaving 612 of the 760 for the
        // file view; max(1, ...) keeps that second part positive.
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = std::max(
                widest, places->fontMetrics().horizontalAdvance(places->model()->index(row, 0).data().toString()));
        const int width = widest + places->iconSize().width() + 32;
        splitter->setSizes({width, std::max(1, 760 - width)});
    }
    return dialog;
}

std::optional<std::string> choose_project_file(QWidget* parent, const QString& title, const QString& folder, bool save,
                                               bool must_exist) {
    // The dialog is deleted when this function returns, even though it also has a parent.
    std::unique_ptr<QFileDialog> dialog(make_project_file_dialog(parent, title, folder, save, must_exist));
    // Cancel, or an accept with no selected file, gives no path; an empty first path is treated
    // the same way.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog->selectedFiles().constFirst();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

}  // namespace vt
