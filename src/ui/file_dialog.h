#pragma once
// The project file dialogs: Qt's own dialog (so that its texts come from
// Qt's Japanese translation), the "*.map" filter, the name field preset to
// "*.map", columns wide enough for their texts.

#include <QString>

#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace vt {

// save: a save dialog that asks before overwriting; otherwise must_exist
// says whether the file must exist (Open) or may be new (New, which loads an
// existing file like Open). Returns the chosen path, or nothing on Cancel.
std::optional<std::string> choose_project_file(QWidget* parent, const QString& title, const QString& folder, bool save,
                                               bool must_exist);

// The dialog choose_project_file shows, set up but not yet shown.
QFileDialog* make_project_file_dialog(QWidget* parent, const QString& title, const QString& folder, bool save,
                                      bool must_exist);

}  // namespace vt
