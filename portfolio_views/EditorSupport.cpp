/*
 * Helpers for the editor sheets: converting days between the model's calendar and QDate, filling
 * combo boxes with asset items, and showing errors. Each asset item stores its title's plain text
 * as the item text and an AttributedText under TextTableCellDelegate::attributedTextRole.
 * showAttributedTitles then makes the box draw that role in two places: a replacement delegate for
 * the popup list, and an event filter that repaints the closed box's face. presentError unpacks an
 * exception into a message and a recovery suggestion before passing both to Alert::present.
 */
#include "EditorSupport.h"

#include "Alert.h"
#include "AttributedText.h"
#include "DayPicker.h"
#include "DescribedError.h"
#include "PortfolioManagerError.h"
#include "PortfolioPropertyChanger.h"
#include "TextTableCellDelegate.h"
#include "TransactionForm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStylePainter>

namespace quorvel {

namespace {

// Paints a non-editable box's face with the attributed title of its current item, where the style would
// have drawn the plain text.
class AttributedFacePainter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets the box paint itself as usual. Only a paint event on a non-editable box
    // whose current item holds an AttributedText is taken over, and returning true then suppresses
    // the default paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QComboBox*>(watched);
        if (!box || event->type() != QEvent::Paint || box->isEditable())
            return false;
        const QVariant title = box->currentData(TextTableCellDelegate::attributedTextRole);
        if (title.metaType() != QMetaType::fromType<AttributedText>())
            return false;
        QStylePainter painter(box);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.frame = box->hasFrame();
        option.subControls = QStyle::SC_All;
        // With the text cleared, the style draws only the frame and the arrow; the plain title
        // would otherwise sit under the attributed one drawn afterwards.
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The title goes into the edit-field sub-control's rectangle, inset by 2 pixels on the
        // left and right.
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        // A disabled box takes its text colour from the Disabled group and has drawText dim the
        // title.
        const QPalette::ColorGroup group = box->isEnabled() ? QPalette::Active : QPalette::Disabled;
        TextTableCellDelegate::drawText(painter, field.adjusted(2, 0, -2, 0), title.value<AttributedText>(),
                                        box->font(), box->palette().color(group, QPalette::ButtonText),
                                        !box->isEnabled(), Qt::AlignLeft | Qt::AlignVCenter);
        return true;
    }
};

// Draws the items that carry an attributed title like a table's text cells, and leaves every other item
// (separators included) to the box's own delegate.
class AttributedItemDelegate : public TextTableCellDelegate {
public:
    // original is the list's previous delegate. Because it is held through QPointer, deleting it
    // nulls m_original, and every item then falls through to TextTableCellDelegate.
    AttributedItemDelegate(QAbstractItemDelegate* original, QObject* parent)
        : TextTableCellDelegate(parent), m_original(original)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Items with no attributed role, separators among them, keep the original delegate's look.
        if (m_original && !index.data(attributedTextRole).isValid())
            m_original->paint(painter, option, index);
        else
            TextTableCellDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize own = TextTableCellDelegate::sizeHint(option, index);
        if (!m_original)
            return own;
        const QSize original = m_original->sizeHint(option, index);
        // Attributed rows take their own width but at least the original row height. For example,
        // own 120×18 and original 100×22 give 120×22; other rows keep the original size.
        return index.data(attributedTextRole).isValid() ? own.expandedTo(QSize(0, original.height())) : original;
    }

private:
    QPointer<QAbstractItemDelegate> m_original;
};

} // namespace

DayPicker* EditorSupport::makeDatePicker()
{
    return new DayPicker;
}

void EditorSupport::addAssetItem(QComboBox* comboBox, const PortfolioAsset& asset)
{
    const PortfolioAsset::AttributedTitle title = asset.attributedTitle();
    comboBox->addItem(title.plainText());
    // addItem appends, so count() - 1 is the item just added; the attributed title is attached to
    // it under the delegate's role.
    comboBox->setItemData(comboBox->count() - 1, QVariant::fromValue(AttributedText::fromTitle(title)),
                          TextTableCellDelegate::attributedTextRole);
}

void EditorSupport::showAttributedTitles(QComboBox* comboBox)
{
    // The dynamic property marks a box that is already set up. Without it, a second call would
    // wrap the delegate in another delegate and install a second face painter.
    static const char* const kShowsAttributedTitles = "showsAttributedTitles";
    if (comboBox->property(kShowsAttributedTitles).toBool())
        return;
    comboBox->setProperty(kShowsAttributedTitles, true);
    QAbstractItemView* list = comboBox->view();
    // The delegate's parent is the list and the filter's parent is the box, so each is deleted
    // together with its owner.
    list->setItemDelegate(new AttributedItemDelegate(list->itemDelegate(), list));
    comboBox->installEventFilter(new AttributedFacePainter(comboBox));
}

QDate EditorSupport::qDate(Date date, const Calendar& calendar)
{
    const DateComponents components = calendar.components(date);
    // Any component the calendar leaves unset falls back to year 1970, month 1 or day 1.
    return QDate(static_cast<int>(components.year.value_or(1970)), static_cast<int>(components.month.value_or(1)),
                 static_cast<int>(components.day.value_or(1)));
}

Date EditorSupport::date(const QDate& day, const Calendar& calendar)
{
    DateComponents components;
    components.year = day.year();
    components.month = day.month();
    components.day = day.day();
    // If the calendar cannot form a date from the components, the result is the distant past.
    return calendar.date(components).value_or(Date::distantPast());
}

void EditorSupport::fillEquityComboBox(QComboBox* comboBox, const std::vector<std::shared_ptr<EquityInfo>>& equities)
{
    // Signals stay blocked through the clear and the refill, so listeners see no index changes.
    // Items follow the order of equities, so item i is equities[i].
    const QSignalBlocker blocker(comboBox);
    comboBox->clear();
    showAttributedTitles(comboBox);
    for (const auto& equity : equities)
        addAssetItem(comboBox, PortfolioAsset::equity(equity));
}

void EditorSupport::presentError(QWidget* parent, std::exception_ptr error)
{
    // When describeError yields no text, a generic message is used.
    const QString message = describeError(error).value_or(QStringLiteral("An unknown error occurred."));
    QString informative;
    try {
        // A null exception_ptr is not rethrown, because rethrowing it is undefined behaviour; the
        // informative text then stays empty.
        if (error)
            std::rethrow_exception(error);
    } catch (const PortfolioManagerError& e) {
        // This error type's suggestion is optional, while PortfolioPropertyChanger::Error's is a
        // plain string. Any other exception leaves the informative text empty.
        informative = e.recoverySuggestion().value_or(QString());
    } catch (const PortfolioPropertyChanger::Error& e) {
        informative = e.recoverySuggestion();
    } catch (...) {
    }
    presentError(parent, message, informative);
}

void EditorSupport::presentError(QWidget* parent, const QString& message, const QString& informativeText)
{
    Alert::present(parent, message, informativeText);
}

} // namespace quorvel
