#pragma once
// The program's window: the start URL, the run buttons, the display filter,
// the link list and the status bar. Every user command arrives here and goes
// to the part of the program that owns it; the engine reaches the window
// through the session's list rows, run view and prompts, which the window
// provides.

#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "core/session.h"
#include "ui/browser.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vt {

class DetailsWindow;
class LinkListModel;
class StatusWindow;
class UrlLengthValidator;

// The command numbers of the menus, the buttons and the context menu.
enum Command : int {
    CMD_LOAD = 1101,
    CMD_START = 1255,
    CMD_SHOW = 1256,
    CMD_CANCEL = 1262,
    CMD_OPEN = 1414,
    CMD_NEW = 1415,
    CMD_SAVE = 1419,
    CMD_SAVE_AS = 1417,
    CMD_DELETE_PROJECT = 1416,
    CMD_VERSION_CHECK = 154,
    CMD_EXIT = 1424,
    CMD_EXPORT = 1426,
    CMD_RESET_SELECTED = 1440,
    CMD_DELETE_SELECTED = 156,
    CMD_SELECT_ALL = 167,
    CMD_STATUS = 1404,
    CMD_REPORT = 1409,
    CMD_SETTINGS = 1401,
    CMD_RESET_ALL = 168,
    CMD_DELETE_LINKS = 1410,
    CMD_CLEAR_PROJECT = 149,
    CMD_ABOUT = 1423,
    CMD_MANUAL = 169,
    CMD_FAQ = 1412,
    CMD_HOME_PAGE = 1413,
    // The list's context menu.
    CMD_ROW_OPEN = 160,
    CMD_ROW_COPY = 161,
    CMD_ROW_DELETE = 162,
    CMD_ROW_DETAILS = 165,
    CMD_ROW_RESET = 163,
    CMD_ROW_VERIFY = 164,
    CMD_ROW_SELECT_ALL = 166,
};

// The pages of the local manual, in the working folder.
inline constexpr const char* kManualPage = "manual/index.htm";
inline constexpr const char* kSettingsHelpPage = "manual/chelp.htm";
inline constexpr const char* kFaqPage = "manual/faq.htm";
// Where the about dialog's mail button writes to.
inline constexpr const char* kSupportAddress = "support@vellumtrek.invalid";

class MainWindow : public QMainWindow {
  public:
    MainWindow(Session& session, BrowserCandidates browsers, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Carries out a command, as its menu item, button or list action does;
    // a command that is not available now does nothing.
    void command(int id);
    QAction* action(int id) const;
    // The one rule for every command's availability: what changes the
    // table or replaces the project waits for the run to end, and the
    // table-wide commands need rows.
    bool command_available(int id) const;
    // Enables the menu items, the run buttons and the details window's
    // buttons by that rule.
    void update_command_states();
    // Shows a URL the program sets (a loaded project's) whole, however long;
    // typing stays limited to 128 characters.
    void set_url_text(const QString& text);

    // What the engine's run view asks of the window.
    void status_line(int slot, std::string_view text);
    void update_counters();
    void update_run_controls(bool url_enabled);
    void begin_wait_cursor();
    void end_wait_cursor();
    void copy_text_to_clipboard(const QString& text);

    // The selected rows' operations (rows in list order).
    enum class RowAction { open, copy, details, reset, verify };
    void act_on_selection(RowAction action);
    void delete_selected_links();
    void select_all();
    void show_context_menu(const QPoint& at);

    // The details window's record is forgotten when it closes.
    void details_closed(const DetailsWindow* window);
    DetailsWindow* details_window() const { return details_; }
    StatusWindow* status_window() const { return status_; }
    Session& session() { return s_; }

    // The run's shut-down steps (also done when the window closes). When
    // the project cannot be saved and may_ask, the user is asked whether to
    // quit without saving; false when the answer is no (nothing is shut).
    bool shut_down(bool may_ask = false);

    QLineEdit* url_field = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* show_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QTableView* list = nullptr;
    LinkListModel* model = nullptr;
    // In box order: 1521-1527 (kinds), then 1529-1535 (states).
    std::array<QCheckBox*, 15> filter_boxes{};
    std::array<QLabel*, 15> filter_pictures{};
    QCheckBox* file_names_box = nullptr;
    QCheckBox* duplicates_box = nullptr;
    QCheckBox* status_icons_box = nullptr;
    QGroupBox* display_group = nullptr;
    QWidget* legend = nullptr;
    QWidget* banner = nullptr;
    QLabel* status_text = nullptr;
    QLabel* pending_text = nullptr;
    QMenu* context_menu = nullptr;  // while it is shown
    // A start URL given to the program: it goes into the URL box once the
    // project has loaded (which fills the box with the project's URL).
    QString url_after_load;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Seam;
    class ListModel;

    void build_menus();
    void build_client();
    void wire_services();
    void lay_out();
    void filter_changed();
    void display_box_clicked(int which);
    void sync_display_boxes();
    void generate_report_now();
    void export_map_now();
    void open_status_window();
    bool ask(TextId text, TextId caption);
    std::vector<std::uint32_t> selected_rows() const;
    LinkRecord* focused_record() const;
    bool in_table(const LinkRecord* record) const;
    void show_details(LinkRecord* record);

    Session& s_;
    std::vector<std::string> browser_list_;
    QWidget* client_ = nullptr;
    QLabel* url_label_ = nullptr;
    std::map<int, QAction*> actions_;
    std::array<QString, kSlotCount> slot_lines_;
    StatusWindow* status_ = nullptr;
    DetailsWindow* details_ = nullptr;
    LinkRecord* details_link_ = nullptr;
    int wait_depth_ = 0;
    bool shut_down_ = false;
    bool project_loaded_ = false;  // until then there is nothing of ours to save
    // A lower connection count chosen during a run: the slots in use keep
    // their links until the run ends, then the count applies (0: none).
    int deferred_packcount_ = 0;
    UrlLengthValidator* url_limit_ = nullptr;
    std::unique_ptr<Seam> seam_;
};

}  // namespace vt
