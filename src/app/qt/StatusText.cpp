/*
 * Turns a plain message into one coloured span of HTML with at most one link, and keeps the
 * widget's fixed height at what that text needs. Both show() and resizeEvent() end in fitHeight(),
 * which has heightForWidth() measure a copy of the document. Clicks on the link leave as the
 * anchorClicked signal, because opening links is switched off.
 */
#include "app/qt/StatusText.h"

#include "app/qt/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvane {

StatusText::StatusText(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    // No caret in a text nobody edits; the focus shows as an outline instead.
    setCursorWidth(0);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: 1px solid transparent; "
                                 "border-radius: 3px; }"
                                 "QTextBrowser:focus { border-color: %1; }")
                      .arg(style::focus(parent).name()));
    QPalette colours = palette();
    colours.setColor(QPalette::Link, style::link(parent));
    setPalette(colours);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fitHeight();
}

void StatusText::show(const QString& text, const QColor& color, const QString& link) {
    if (text == text_ && color == color_ && link == link_) return;
    text_ = text;
    color_ = color;
    link_ = link;
    // An empty link is sorted out first because lastIndexOf() would find an empty string. A link
    // that does not occur in the text also gives -1, and the message is then shown plain.
    const qsizetype at = link.isEmpty() ? -1 : text.lastIndexOf(link);
    QString html = QStringLiteral("<span style=\"color:%1\">").arg(color.name());
    if (at < 0) {
        html += text.toHtmlEscaped();
    } else {
        // The text is cut before it is escaped, so the positions count plain characters. "Saved
        // A&B." with the link "A&B" is cut at 6 into "Saved ", "A&B" and ".", and each part is
        // then escaped by itself.
        html += text.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"reveal\">") + link.toHtmlEscaped() +
                QStringLiteral("</a>") + text.mid(at + link.size()).toHtmlEscaped();
    }
    html += QStringLiteral("</span>");
    setHtml(html);
    setAccessibleName(text);
    fitHeight();
}

int StatusText::heightForWidth(int width) const {
    // A copy of the document laid out at the width: the view's own keeps its current width.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width - 2 * frameWidth()));
    // This is a height in pixels, not a count: a line spacing of 17 gives 34, so a message of one
    // line takes as much room as one of two.
    const int lines = 2 * fontMetrics().lineSpacing();
    return std::max(lines, static_cast<int>(std::ceil(copy->size().height()))) + 2 * frameWidth();
}

void StatusText::fitHeight() {
    const int needed = heightForWidth(width());
    // Setting the height can resize the widget, which leads back here through resizeEvent(). The
    // test ends that round once the height fits.
    if (needed != height() || minimumHeight() != needed) setFixedHeight(needed);
}

void StatusText::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // The flag describes the latest focus change only: another reason, such as the window being
    // activated, sets it back to false.
    focusedByUser_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
    QTextBrowser::focusInEvent(event);
}

void StatusText::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // A new width can need another number of lines.
    fitHeight();
}

}  // namespace quorvane
