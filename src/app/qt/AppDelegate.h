#pragma once

#include "app/AppModel.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace quorvane {

class AppDelegate;
class ExpansionView;

// The one window. While the model is busy, closing waits for the operation to stop (an export
// asks first); a folder dragged over it is highlighted, and dropped, scanned as if chosen. Its
// size and place are remembered when it closes.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(AppDelegate& delegate, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AppDelegate& delegate_;
};

// Starts the application: builds the model over the platform, the menus and the window, and opens
// the expansion chooser (or scans the folder given at launch). Guards closing and quitting while
// an operation runs.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // `dismissChoosers` closes any open folder chooser before a dropped folder is scanned.
    explicit AppDelegate(Platform& platform, std::function<void()> dismissChoosers = {});
    ~AppDelegate() override;

    // Builds everything and shows the window. With a folder, scans it in place of opening the
    // chooser. Either happens on the next turn of the event loop, once the window is up.
    void launch(const std::optional<std::filesystem::path>& folder = std::nullopt);

    // True only while no operation runs.
    bool windowShouldClose() const;
    // False while an operation runs (the quit is refused), otherwise true.
    bool applicationShouldTerminate() const;

    // Quits the application; while an operation runs, as closeWhenStopped() does.
    void quit();
    // Closing or quitting while an operation runs: an export first asks whether to cancel it and
    // quit, a scan or a plan is cancelled at once, and the window closes once the operation has
    // stopped. While the output chooser is open nothing happens: the chooser is answered first.
    void closeWhenStopped();
    // Scans a folder dropped onto the window or picked from the recent list, unless an operation
    // runs.
    void scanDropped(const std::filesystem::path& folder);
    // Lists folders dropped together as expansions to open one of or convert all, unless an
    // operation runs.
    void openDropped(const std::vector<std::filesystem::path>& folders);
    // Puts the target options back to their defaults and plans again.
    void resetOptions();
    // Keeps the window's size and place for the next launch.
    void rememberPlace() const;

    AppModel* model() const { return model_.get(); }
    MainWindow* window() const { return window_.get(); }
    ExpansionView* view() const { return view_; }

private:
    void buildMenus();
    // Cancels the running operation; the window closes when it has stopped.
    void stopThenClose();
    void about();
    // Enables the menu items that start something only while nothing runs.
    void updateMenus();
    // Fills "Open Recent" with the recent expansions that still exist.
    void fillRecent();
    // The first size and place: the remembered ones, or the default size centred; either way
    // within the screen's available area.
    void placeWindow();

    Platform& platform_;
    std::function<void()> dismissChoosers_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
    ExpansionView* view_ = nullptr;
    QMenu* recent_ = nullptr;
    QAction* open_ = nullptr;
    QAction* export_ = nullptr;
    QAction* padSheet_ = nullptr;
    QAction* reset_ = nullptr;
    // The question asked while an export runs, as long as it is shown.
    QPointer<QMessageBox> confirmQuit_;
    bool closeWhenIdle_ = false;
};

}  // namespace quorvane
