#pragma once

#include "Currency.h"
#include "EquityComboBoxDataSource.h"
#include "EquityInfo.h"

#include <memory>
#include <optional>
#include <vector>

#include <QComboBox>

namespace quorvel {

// The combo box in which the user types part of a symbol or name and picks an equity from the quote
// provider's search results. It searches half a second after the last keystroke, lists defaultEquities
// while its text is empty, and can offer one nominal equity in a given currency when the search does not
// find the typed symbol. The owner learns of a choice through triggered() and reads the equity from the
// data source (equityAt the current index). Main thread only.
class EquityComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit EquityComboBox(QWidget* parent = nullptr);
    ~EquityComboBox() override;

    EquityComboBoxDataSource* equityComboBoxDataSource() const { return m_dataSource; }

    // When set, a search without an entry whose symbol is the typed text (ignoring case) gets one more entry, after
    // its equities or beneath the error of a failed search: the provider's equity for the typed text in upper case,
    // in this currency unless the provider has described it (then in its own).
    const std::optional<Currency>& offersNominalEquityWithCurrency() const { return m_offersNominalEquity; }
    void setOffersNominalEquityWithCurrency(std::optional<Currency> currency)
    {
        m_offersNominalEquity = std::move(currency);
    }

    // Listed while the text is empty.
    const QuoteProvider::Equities& defaultEquities() const { return m_defaultEquities; }
    void setDefaultEquities(QuoteProvider::Equities equities) { m_defaultEquities = std::move(equities); }

    // Shows the equity as the box's value: found in the current list (among its equities, or beneath a failed
    // search's entry), else in the defaults, else put in front of the defaults. None empties the text and lists the
    // defaults. The current index stays.
    void setSelectedEquity(const std::shared_ptr<EquityInfo>& equity);

    // The box's text (its value).
    QString text() const;
    void setText(const QString& text);

    // The list is open.
    bool isListExpanded() const { return m_listExpanded; }
    void setListExpanded(bool expanded);

    // Reloads the list from the data source; the box keeps its text whenever the list reloads.
    void reloadData();

    void hidePopup() override;
    void showPopup() override;

    // The user has gone on to another control (or window) since last typing in the box or giving it the keyboard.
    // A search still running then reloads the list without opening it.
    bool userHasLeft() const { return m_userHasLeft; }

protected:
    // While the list is open it holds the keyboard and the mouse: typing goes on in the text field, Tab and a
    // click elsewhere close it and go on to the next control or to the one clicked.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

signals:
    // The user picked an entry or pressed return.
    void triggered();

private:
    // Gives the keyboard to the control clicked while the list was open.
    void clickedOutsideList(const QPoint& globalPosition);

    EquityComboBoxDataSource* m_dataSource = nullptr;
    std::optional<Currency> m_offersNominalEquity;
    QuoteProvider::Equities m_defaultEquities;
    bool m_listExpanded = false;
    bool m_userHasLeft = false;
    QString m_textBeforeReload;
    int m_cursorBeforeReload = 0;
};

} // namespace quorvel
