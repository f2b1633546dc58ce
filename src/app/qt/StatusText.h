#pragma once

#include <QTextBrowser>

namespace quorvane {

// The status line: a read-only text that takes as many lines as its message needs at the width it
// is given (at least two), breaks long folder paths anywhere rather than widening the window, and
// can be selected and copied with the mouse or the keyboard. Links in it are reported, not followed.
class StatusText : public QTextBrowser {
public:
    explicit StatusText(QWidget* parent);

    // Shows plain `text` in `color`; with `link` set, the last occurrence of it in the text becomes
    // a link. Nothing changes when all three are as before, so a selection survives re-renders.
    void show(const QString& text, const QColor& color, const QString& link = {});
    QString plainText() const { return text_; }
    QColor color() const { return color_; }
    // Whether the person put the focus here (Tab or a click), rather than Qt passing it on from a
    // control that was disabled.
    bool focusedByUser() const { return focusedByUser_; }

    // The height the text needs at `width`: at least two lines.
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Takes the height the text needs at the current width. A fixed height of its own, rather than
    // a height-for-width layout, keeps the page's scroll area from growing the page to its
    // preferred height.
    void fitHeight();

    QString text_;
    QColor color_;
    QString link_;
    bool focusedByUser_ = false;
};

}  // namespace quorvane
