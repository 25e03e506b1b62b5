#pragma once

#include "Currency.h"
#include "EquityInfo.h"
#include "QuoteProvider.h"
#include "Result.h"

#include <chrono>
#include <memory>
#include <optional>

#include <QAbstractListModel>
#include <QPointer>

class QTimer;

namespace quorvel {

class EquityComboBox;

// The list of an EquityComboBox: the equities of the last search (or the box's defaults), a grey, inert
// "No matches." entry for an empty result, or a grey, inert entry with the error of a failed search, above what the
// box offers all the same (the typed symbol, in a box that offers one). A quote service that cannot be reached reads
// as every view says it, the network's own words in the entry's tooltip. Searches the quote provider half a second
// after the user stops typing, one search at a time. Main thread only.
class EquityComboBoxDataSource : public QAbstractListModel {
    Q_OBJECT

public:
    using SearchResult = Result<QuoteProvider::Equities>;
    // The entry as attributed text (the equity's title, or the grey message).
    static constexpr int AttributedTextRole = Qt::UserRole + 1;

    explicit EquityComboBoxDataSource(EquityComboBox* comboBox);
    ~EquityComboBoxDataSource() override;

    // The provider searched; none: the box never searches.
    std::shared_ptr<QuoteProvider> quoteProvider() const { return m_quoteProvider; }
    void setQuoteProvider(std::shared_ptr<QuoteProvider> provider) { m_quoteProvider = std::move(provider); }

    std::chrono::milliseconds searchDelayInterval() const { return m_searchDelayInterval; }
    void setSearchDelayInterval(std::chrono::milliseconds interval) { m_searchDelayInterval = interval; }
    // The pending delayed search, when one waits.
    QTimer* searchDelayTimer() const { return m_searchDelayTimer; }
    bool isSearchInProgress() const { return m_isSearchInProgress; }

    // What the list shows. Replacing it reloads the list. A failure's entry may have equities offered beneath it,
    // which a success ignores.
    const SearchResult& currentResult() const { return m_currentResult; }
    void setCurrentResult(SearchResult result, QuoteProvider::Equities offeredBeneathFailure = {});
    // The equities listed beneath a failure's entry; empty with a success.
    const QuoteProvider::Equities& offeredBeneathFailure() const { return m_offeredBeneathFailure; }

    // The equity at the index of the list; nothing for a message entry or a bad index. The one way to read a choice.
    std::shared_ptr<EquityInfo> equityAt(int index) const;
    // The index of the equity (the same object, or the same provider and identifier) in the list; nothing when the
    // list does not hold it.
    std::optional<int> indexOf(const std::shared_ptr<EquityInfo>& equity) const;

    // Searches the provider for the visible letters of the box's text now (symbolText: "ｍｓｆｔ" and "msft" with a
    // zero-width space search "msft"); nothing while a search runs, for text without visible letters or without a
    // provider.
    void search(EquityComboBox* comboBox);

    // The box's notifications.
    void controlTextDidChange(EquityComboBox* comboBox);
    void comboBoxWillDismiss();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Equities can be chosen; the grey message (no matches, a failed search) is a line to read, which can be
    // neither selected nor chosen, so it never becomes the box's value.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void cancelDelayedSearch();
    // The result of the search for searchedText, the letters of typedText.
    void finishSearch(EquityComboBox* comboBox, const QString& typedText, const QString& searchedText,
                      const std::shared_ptr<QuoteProvider>& provider, SearchResult result);
    // The rows of equities before the first equity: the grey entry of a failure or of an empty success.
    int messageRows() const;
    QString messageText() const; // the grey entry's text; empty when the list shows only equities

    std::shared_ptr<QuoteProvider> m_quoteProvider;
    QTimer* m_searchDelayTimer = nullptr;
    std::chrono::milliseconds m_searchDelayInterval{500};
    bool m_isSearchInProgress = false;
    SearchResult m_currentResult = SearchResult::success({});
    QuoteProvider::Equities m_offeredBeneathFailure;
};

} // namespace quorvel
