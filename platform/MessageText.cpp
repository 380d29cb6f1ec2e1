#include "platform/MessageText.h"

#include "platform/Application.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QtMath>

#include <climits>
#include <memory>

namespace platform {

namespace {

// Qt's message box grows to the screen's width on screens up to 1024 pixels wide,
// and to 1000 pixels at most (less on screens a little wider than that) on larger
// ones; its label cuts off a word that is wider than that. Beyond about half the
// screen (at most 500 pixels) it wraps a long text.
int qtBoxWidthLimit(int screenWidth)
{
    return screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
}

int qtBoxWrapWidth(int screenWidth)
{
    return qMin(screenWidth / 2, 500);
}

// What the window manager's frame adds to a window: the main window's frame when it
// is on the screen (the box gets the same), otherwise room for a usual one.
QSize frameExtra()
{
    const auto* app = qobject_cast<const Application*>(QCoreApplication::instance());
    const QWidget* main = app ? app->mainForm() : nullptr;
    if (main && main->isVisible()) {
        const QSize extra = main->frameGeometry().size() - main->size();
        if (extra.width() > 0 && extra.height() > 0)
            return extra;
    }
    return {16, 40};
}

// What the box's layout needs beside its text, in width and in height: the layout
// measured with a text of a known, large minimum size.
QSize besideText(QGridLayout* grid, QLabel* label)
{
    constexpr int kProbe = 4000;
    const QSize oldMinimum = label->minimumSize();
    label->setMinimumSize(kProbe, kProbe);
    grid->invalidate();
    const QSize total = grid->totalMinimumSize();
    label->setMinimumSize(oldMinimum);
    grid->invalidate();
    return {qMax(0, total.width() - kProbe), qMax(0, total.height() - kProbe)};
}

} // namespace

MessageText::MessageText(const QString& text, QSize limit, QWidget* parent)
    : QTextEdit(parent), m_text(text), m_limit(limit)
{
    setObjectName(QStringLiteral("messageText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // It looks like the label it stands for: the box's background, the label's colour.
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    setPalette(p);
    document()->setDocumentMargin(0);
    setPlainText(text);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int MessageText::naturalWidth() const
{
    if (m_naturalWidth < 0) {
        const std::unique_ptr<QTextDocument> unwrapped(document()->clone());
        unwrapped->setDefaultFont(font());
        unwrapped->setTextWidth(-1);
        m_naturalWidth = qCeil(unwrapped->idealWidth()) + 1;
    }
    return m_naturalWidth;
}

int MessageText::linesHeight(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    laidOut->setDefaultFont(font());
    laidOut->setTextWidth(qMax(1, width));
    m_measuredWidth = width;
    m_measuredHeight = qCeil(laidOut->size().height());
    return m_measuredHeight;
}

int MessageText::heightForWidth(int width) const
{
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        width -= verticalScrollBar()->sizeHint().width();
    const int h = linesHeight(width);
    if (h <= m_limit.height())
        return h;
    // Beyond the limit it scrolls, and the scroll bar takes its share of the width.
    return m_limit.height();
}

bool MessageText::event(QEvent* event)
{
    // The style's polish or a new font lays the lines out anew.
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        m_measuredWidth = -1;
        m_naturalWidth = -1;
        updateGeometry();
        break;
    default:
        break;
    }
    return QTextEdit::event(event);
}

QSize MessageText::minimumSizeHint() const
{
    int width = qMin(naturalWidth(), m_limit.width());
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        width = qMin(naturalWidth() + verticalScrollBar()->sizeHint().width(), m_limit.width());
    return {width, heightForWidth(width)};
}

QSize MessageText::sizeHint() const
{
    return minimumSizeHint();
}

bool MessageText::takeOverIfTooLong(QMessageBox* box)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!label || !grid || label->textFormat() != Qt::PlainText)
        return false;
    const int index = grid->indexOf(label);
    if (index < 0)
        return false;

    const QRect screen = box->screen()->availableGeometry();
    const QSize frame = frameExtra();
    const QSize beside = besideText(grid, label);
    const QSize limit(qMin(screen.width() - frame.width(), qtBoxWidthLimit(screen.width())) - beside.width(),
        screen.height() - frame.height() - beside.height());
    if (limit.width() <= 0 || limit.height() <= 0)
        return false;

    // Qt's label wraps at word boundaries only: a word wider than the line sticks out.
    const QString text = label->text();
    const QFontMetrics fm(label->font());
    const QRect atLimit = fm.boundingRect(QRect(0, 0, limit.width(), INT_MAX / 4), Qt::TextWordWrap, text);
    const int wrapWidth = qMax(1, qtBoxWrapWidth(screen.width()) - beside.width());
    const QRect atWrap = fm.boundingRect(QRect(0, 0, wrapWidth, INT_MAX / 4), Qt::TextWordWrap, text);
    if (atLimit.width() <= limit.width() && atWrap.height() <= limit.height())
        return false;

    auto* own = new MessageText(text, limit, box);
    own->ensurePolished();
    // A scroll bar only when the lines are higher than the screen allows, decided
    // once: one that came and went with the width would change the width it needs.
    const bool scrolls = own->linesHeight(qMin(own->naturalWidth(), limit.width())) > limit.height();
    own->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    label->hide();
    grid->addWidget(own, row, column, rowSpan, columnSpan);
    return true;
}

} // namespace platform
