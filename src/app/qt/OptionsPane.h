#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace quorvane {

class Segmented;

// The target options: the model and its memory, format, mod pack and capacity columns, the format caption, and
// the mono and octave check boxes. Each change that alters the whole Options value is stored in
// the model and planned again.
class OptionsPane : public QWidget {
public:
    OptionsPane(AppModel& model, QWidget* parent);

    // Shows the model's options; the pane is disabled while busy or without an expansion.
    void render();
    // The focusable controls from left to right, in the order Tab visits them.
    std::vector<QWidget*> focusChain() const;

private:
    // Applies a change to a copy of the options; when the whole value differs, stores it and plans
    // again.
    void changeOptions(const std::function<void(Options&)>& edit);

    AppModel& model_;
    // The control that had the focus when the pane was disabled for a re-plan; it gets it back.
    QPointer<QWidget> paneFocus_;
    // Whether the maker's page about its mod pack has an address: read from the settings once, not
    // on every drawing of the page.
    bool helpAddress_ = false;
    QComboBox* target_;
    QComboBox* memory_;
    QWidget* formatColumn_;
    Segmented* format_;
    QWidget* wavColumn_;
    QLabel* wavHeading_;
    QLabel* wavCaption_;
    QWidget* moddedColumn_;
    QToolButton* moddedHelp_;
    QLabel* moddedHelpIcon_;
    Segmented* modded_;
    QWidget* capacityColumn_;
    Segmented* capacity_;
    QLabel* formatCaption_;
    QCheckBox* mono_;
    QCheckBox* octave_;
    QLabel* audioCaption_;
};

}  // namespace quorvane
