#pragma once

#include <QWidget>

namespace quorvane {

// The top of the page: the application icon, its name and tagline, and the maker's name. It shows
// nothing of the model.
class Header : public QWidget {
public:
    explicit Header(QWidget* parent);
};

}  // namespace quorvane
