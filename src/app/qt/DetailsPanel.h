#pragma once

#include "app/AppModel.h"

#include <QFrame>
#include <QStringList>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace quorvane {

class PadPlayer;
class Segmented;

// The details of one program, laid over the list while the model has details: a close button, the
// program's capacity bars, its pads each with a play button (the exported sound or its source, one
// pad at a time) and the model's details text.
class DetailsPanel : public QFrame {
public:
    DetailsPanel(AppModel& model, QWidget* parent);

    // Shows the model's details; `shown` is the row that filled them, or none when it is no longer
    // among the model's rows.
    void render(Property changed, const Planned* shown);

    // The focusable controls in the order Tab visits them.
    std::vector<QWidget*> focusChain() const;
    // Stops the pad playing; false when none was.
    bool stopPlayback();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderBars(const Planned* shown);
    void renderFit(const Planned* shown);
    // Lists the pads of the program, each with its play button.
    void renderPads(const Planned* shown);
    void renderPlayButtons();
    // Plays the pad at `index` of the list, or stops it when it is the one playing.
    void togglePad(int index);

    AppModel& model_;
    QLabel* text_;
    QToolButton* close_;
    QWidget* bars_;
    // What would keep the program whole, and the button that makes it the whole target's choice.
    QWidget* fit_;
    QLabel* fitText_;
    QPushButton* applyFit_;
    // The program whose pads are listed.
    std::string id_;
    PadPlayer* player_;
    QWidget* audition_;
    Segmented* auditionMode_;
    QLabel* auditionFailure_;
    // "No audio output device.", shown while there is none.
    QLabel* auditionDevice_;
    QListWidget* pads_;
    // The sounds listed in pads_, in list order, and the text of each line.
    std::vector<Sound> padSounds_;
    QStringList padLines_;
};

}  // namespace quorvane
