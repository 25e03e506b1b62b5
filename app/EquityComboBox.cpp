#include "EquityComboBox.h"

#include "AttributedText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <algorithm>

namespace quorvel {

namespace {

// Draws each entry as its attributed text (a medium-weight symbol before the name, or a grey message).
class AttributedEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant value = index.data(EquityComboBoxDataSource::AttributedTextRole);
        if (value.metaType() != QMetaType::fromType<AttributedText>()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);
        QTextDocument document;
        document.setDefaultFont(option.font);
        document.setDocumentMargin(2);
        document.setHtml(value.value<AttributedText>().toHtml());
        painter->save();
        painter->translate(option.rect.topLeft());
        document.drawContents(painter, QRectF(0, 0, option.rect.width(), option.rect.height()));
        painter->restore();
    }
};

} // namespace

EquityComboBox::EquityComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // the search decides what matches, not the list
    m_dataSource = new EquityComboBoxDataSource(this);
    setModel(m_dataSource);
    // The box starts empty rather than showing the list's first entry.
    setCurrentIndex(-1);
    setText(QString());
    setMaxVisibleItems(9);
    view()->setItemDelegate(new AttributedEntryDelegate(view()));
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setSpacing(3); // about 6 points between entries
    // Qt's combo box clears or replaces the edited text when its model resets; the box keeps its text.
    connect(m_dataSource, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_textBeforeReload = text();
        m_cursorBeforeReload = lineEdit()->cursorPosition();
    });
    connect(m_dataSource, &QAbstractItemModel::modelReset, this, [this] {
        if (text() != m_textBeforeReload)
            setText(m_textBeforeReload);
        lineEdit()->setCursorPosition(m_cursorBeforeReload);
    });

    // The open list takes the keyboard and the mouse in Qt: its view gets the keys, its window the clicks.
    view()->installEventFilter(this);
    view()->window()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_userHasLeft = false;
        m_dataSource->controlTextDidChange(this);
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The box's value becomes the chosen equity's title; a grey message is never a value (the list does not
        // let it be chosen, and it stays out of the text however the box is told of it).
        if (m_dataSource->equityAt(index))
            setText(m_dataSource->data(m_dataSource->index(index), Qt::DisplayRole).toString());
        emit triggered();
    });
    connect(lineEdit(), &QLineEdit::returnPressed, this, &EquityComboBox::triggered);
}

EquityComboBox::~EquityComboBox() = default;

bool EquityComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            break; // choosing and closing stay with the list
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The list holds the keyboard while it is open: Tab closes it and goes on to the next control, as it
            // does from the text field, whatever the list shows (an error, "No matches.", equities).
            hidePopup();
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        default:
            QCoreApplication::sendEvent(lineEdit(), event);
            return true;
        }
    }
    if (watched == view()->window() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!view()->window()->rect().contains(press->position().toPoint()))
            clickedOutsideList(press->globalPosition().toPoint());
    }
    return QComboBox::eventFilter(watched, event);
}

void EquityComboBox::clickedOutsideList(const QPoint& globalPosition)
{
    // The list closes on such a click (below, in Qt), and not every window system hands the click on to the
    // control under it: the control the user clicked gets the keyboard here, as a click on it gives it.
    QWidget* clicked = QApplication::widgetAt(globalPosition);
    while (clicked && !clicked->isWindow() && !(clicked->focusPolicy() & Qt::ClickFocus))
        clicked = clicked->parentWidget();
    if (clicked && clicked->isEnabled() && (clicked->focusPolicy() & Qt::ClickFocus) && clicked != this &&
        !isAncestorOf(clicked)) {
        // The keyboard goes there from the list, not from the box, which is told nothing.
        m_userHasLeft = true;
        clicked->setFocus(Qt::MouseFocusReason);
    }
}

void EquityComboBox::focusInEvent(QFocusEvent* event)
{
    m_userHasLeft = false;
    QComboBox::focusInEvent(event);
}

void EquityComboBox::focusOutEvent(QFocusEvent* event)
{
    // The open list takes the keyboard from the box without the user leaving it. Leaving the box, a search not
    // started yet is of no more use; one under way reloads the list, closed.
    if (event->reason() != Qt::PopupFocusReason) {
        m_userHasLeft = true;
        m_dataSource->comboBoxWillDismiss();
    }
    QComboBox::focusOutEvent(event);
}

QString EquityComboBox::text() const
{
    return lineEdit()->text();
}

void EquityComboBox::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void EquityComboBox::reloadData()
{
    m_dataSource->setCurrentResult(m_dataSource->currentResult(), m_dataSource->offeredBeneathFailure());
}

void EquityComboBox::setListExpanded(bool expanded)
{
    if (expanded)
        showPopup();
    else
        hidePopup();
}

void EquityComboBox::showPopup()
{
    m_listExpanded = true;
    if (!isVisible())
        return;
    // The list is as wide as its widest entry, so that a long name or a search error reads whole, and never
    // narrower than the box or wider than the screen.
    QAbstractItemView* list = view();
    int entries = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        entries += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int screenWidth = screen() ? screen()->availableGeometry().width() : entries;
    list->setMinimumWidth(std::min(std::max(width(), entries), screenWidth));
    QComboBox::showPopup();
}

void EquityComboBox::hidePopup()
{
    m_listExpanded = false;
    m_dataSource->comboBoxWillDismiss();
    QComboBox::hidePopup();
}

void EquityComboBox::setSelectedEquity(const std::shared_ptr<EquityInfo>& equity)
{
    if (!equity) {
        m_dataSource->setCurrentResult(EquityComboBoxDataSource::SearchResult::success(m_defaultEquities));
        setText(QString());
        return;
    }
    const auto indexIn = [&](const QuoteProvider::Equities& list) -> std::optional<int> {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] && (list[i] == equity || *list[i] == *equity))
                return static_cast<int>(i);
        }
        return std::nullopt;
    };

    // The list as it is when it holds the equity (also beneath a failed search's entry), else the defaults.
    std::optional<int> index = m_dataSource->indexOf(equity);
    if (!index) {
        index = indexIn(m_defaultEquities);
        if (index) {
            m_dataSource->setCurrentResult(EquityComboBoxDataSource::SearchResult::success(m_defaultEquities));
        } else {
            QuoteProvider::Equities list{equity};
            list.insert(list.end(), m_defaultEquities.begin(), m_defaultEquities.end());
            m_dataSource->setCurrentResult(EquityComboBoxDataSource::SearchResult::success(std::move(list)));
            index = 0;
        }
    }
    setText(m_dataSource->data(m_dataSource->index(*index), Qt::DisplayRole).toString());
}

} // namespace quorvel
