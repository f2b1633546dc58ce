#pragma once

#include "app/Platform.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class QDialog;
class QWidget;

namespace quorvane {

// An image decoded by Qt, as the views draw it.
class QtImage : public Image {
public:
    explicit QtImage(QImage decoded) : image(std::move(decoded)) {}
    QImage image;
};

// The desktop services of the application model on Qt: a folder chooser, modal to the window as a
// sheet is, that starts where the same kind of choice ended last time (the desktop's own chooser
// where Qt has one, with the message as its title; otherwise Qt's, with the message above it), the
// global thread pool, queued calls on the main thread, QImage loading and the file manager's
// reveal. Lives on the main thread.
class QtPlatform : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    // Choosers open as children of this window (it may change or be none).
    void setWindow(QWidget* window);
    // Dismisses every open chooser; each answers with none.
    void dismissChoosers();

    void chooseFolder(const FolderChoice& choice, Chosen done) override;
    void chooseNewFile(const FileChoice& choice, Chosen done) override;
    void runInBackground(std::function<void()> task) override;
    void postToMain(std::function<void()> task) override;
    void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override;
    std::shared_ptr<const Image> loadImage(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& folder, std::function<void()> notShown) override;

private:
    QObject mainThread_;  // the receiver of posted tasks; pending ones die with it
    QPointer<QWidget> window_;
    std::map<FolderChoice::Purpose, QPointer<QDialog>> open_;
    QPointer<QDialog> newFile_;
    // Whether the desktop has a chooser of its own; known after the first chooser opened.
    std::optional<bool> nativeChooser_;
};

// Whether `answer`, what `xdg-mime query default inode/directory` printed (desktop entry names
// separated by ";"), names this application: a folder opened that way would only start it again.
bool isOwnFolderHandler(const QString& answer);

}  // namespace quorvane
