#include "EquityComboBoxDataSource.h"

#include "AttributedText.h"
#include "Dispatch.h"
#include "EquityComboBox.h"
#include "Formatting.h"
#include "PortfolioAsset.h"
#include "QuoteServiceUnreachable.h"
#include "QuotedText.h"
#include "SymbolText.h"

#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace quorvel {

EquityComboBoxDataSource::EquityComboBoxDataSource(EquityComboBox* comboBox) : QAbstractListModel(comboBox) {}

EquityComboBoxDataSource::~EquityComboBoxDataSource() = default;

void EquityComboBoxDataSource::setCurrentResult(SearchResult result, QuoteProvider::Equities offeredBeneathFailure)
{
    beginResetModel();
    m_currentResult = std::move(result);
    m_offeredBeneathFailure =
        m_currentResult.isFailure() ? std::move(offeredBeneathFailure) : QuoteProvider::Equities();
    endResetModel();
}

int EquityComboBoxDataSource::messageRows() const
{
    return m_currentResult.isFailure() || m_currentResult.value().empty() ? 1 : 0;
}

std::shared_ptr<EquityInfo> EquityComboBoxDataSource::equityAt(int index) const
{
    const auto& equities = m_currentResult.isFailure() ? m_offeredBeneathFailure : m_currentResult.value();
    const int position = index - messageRows();
    if (index < messageRows() || position >= static_cast<int>(equities.size()))
        return nullptr;
    return equities[static_cast<size_t>(position)];
}

std::optional<int> EquityComboBoxDataSource::indexOf(const std::shared_ptr<EquityInfo>& equity) const
{
    if (!equity)
        return std::nullopt;
    for (int row = 0; row < rowCount(); ++row)
        if (const auto listed = equityAt(row); listed && (listed == equity || *listed == *equity))
            return row;
    return std::nullopt;
}

void EquityComboBoxDataSource::cancelDelayedSearch()
{
    if (m_searchDelayTimer) {
        m_searchDelayTimer->stop();
        m_searchDelayTimer->deleteLater();
        m_searchDelayTimer = nullptr;
    }
}

void EquityComboBoxDataSource::controlTextDidChange(EquityComboBox* comboBox)
{
    if (!comboBox)
        return;
    cancelDelayedSearch();
    // Text of spaces and invisible characters alone is empty text to the user.
    if (!symbolText(comboBox->text()).isEmpty()) {
        m_searchDelayTimer = new QTimer(this);
        m_searchDelayTimer->setSingleShot(true);
        m_searchDelayTimer->setInterval(m_searchDelayInterval);
        QPointer<EquityComboBox> box(comboBox);
        connect(m_searchDelayTimer, &QTimer::timeout, this, [this, box] {
            cancelDelayedSearch();
            if (box)
                search(box);
        });
        m_searchDelayTimer->start();
        return;
    }
    if (comboBox->defaultEquities().empty())
        comboBox->setListExpanded(false);
    setCurrentResult(SearchResult::success(comboBox->defaultEquities())); // reloads the box
}

void EquityComboBoxDataSource::comboBoxWillDismiss()
{
    cancelDelayedSearch();
}

void EquityComboBoxDataSource::search(EquityComboBox* comboBox)
{
    if (!comboBox || m_isSearchInProgress || !m_quoteProvider)
        return;
    // The search is for the letters the user sees: a symbol pasted with a zero-width space or typed in full-width
    // letters finds the equity of its plain letters.
    const QString typedText = comboBox->text();
    const QString searchedText = symbolText(typedText);
    if (searchedText.isEmpty())
        return;
    // Letters of another script that pass for Latin ones ("МSFT" with a Cyrillic "М") are neither searched nor
    // offered: the list says why, as a failed search does.
    if (const QString reason = symbolLookAlikeReason(searchedText); !reason.isEmpty()) {
        setCurrentResult(SearchResult::failure(
            std::runtime_error(tr("The symbol %1 passes for another: %2. Type it in Latin letters.")
                                   .arg(quotedText(searchedText), reason)
                                   .toStdString())));
        if (!comboBox->userHasLeft())
            comboBox->setListExpanded(true);
        return;
    }
    m_isSearchInProgress = true;
    const std::shared_ptr<QuoteProvider> provider = m_quoteProvider;
    // The completion may come on any thread: it only carries the result over to the main queue.
    QPointer<EquityComboBoxDataSource> weakSelf(this);
    QPointer<EquityComboBox> box(comboBox);
    provider->search(searchedText, [weakSelf, box, typedText, searchedText, provider](SearchResult result) {
        DispatchQueue::mainQueue()->async(
            [weakSelf, box, typedText, searchedText, provider, result = std::move(result)] {
                if (weakSelf)
                    weakSelf->finishSearch(box, typedText, searchedText, provider, result);
            });
    });
}

void EquityComboBoxDataSource::finishSearch(EquityComboBox* comboBox, const QString& typedText,
                                            const QString& searchedText, const std::shared_ptr<QuoteProvider>& provider,
                                            SearchResult result)
{
    if (!comboBox) {
        m_isSearchInProgress = false;
        return;
    }
    // A search that fails offers what one that finds nothing offers, beneath its error: without the quote service a
    // user still records a trade of the symbol. The symbol is the letters searched ("msft " or "ｍｓｆｔ" is MSFT,
    // not a holding of its own that is never priced); a text with a space within, which a file of the trade would
    // read back as another symbol, offers none.
    QuoteProvider::Equities offeredBeneathFailure;
    const QString& symbol = searchedText;
    const bool symbolLike =
        !symbol.isEmpty() && std::none_of(symbol.begin(), symbol.end(), [](QChar c) { return c.isSpace(); });
    if (const auto& currency = comboBox->offersNominalEquityWithCurrency(); currency && symbolLike) {
        const bool found =
            result.isSuccess() && std::any_of(result.value().begin(), result.value().end(), [&](const auto& equity) {
                return equity && equity->symbol().compare(symbol, Qt::CaseInsensitive) == 0;
            });
        if (!found) {
            auto nominal = provider->equityInfo(symbol.toUpper());
            // An equity the provider has described (its quote cache knows it, say) is offered as it is: the object is
            // the one every view and ledger holds, and its currency is the market's, not the field's.
            if (!nominal->isAuthoritative())
                nominal->setCurrency(*currency);
            if (result.isSuccess()) {
                QuoteProvider::Equities equities = result.value();
                equities.push_back(std::move(nominal));
                result = SearchResult::success(std::move(equities));
            } else {
                offeredBeneathFailure.push_back(std::move(nominal));
            }
        }
    }
    setCurrentResult(std::move(result), std::move(offeredBeneathFailure)); // reloads the box
    // Opened, the list would take the keyboard and the mouse from the control the user went on to.
    if (!comboBox->userHasLeft())
        comboBox->setListExpanded(true);
    m_isSearchInProgress = false;

    const QString text = comboBox->text();
    if (!text.isEmpty() && text != typedText)
        search(comboBox); // the user typed on while the search ran
}

QString EquityComboBoxDataSource::messageText() const
{
    if (m_currentResult.isFailure()) {
        if (QuoteServiceUnreachable::descriptionOf(m_currentResult.error()))
            return QuoteServiceUnreachable::statement();
        return QString::fromStdString(m_currentResult.errorText());
    }
    if (m_currentResult.value().empty())
        return tr("No matches.");
    return {};
}

int EquityComboBoxDataSource::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const auto& equities = m_currentResult.isFailure() ? m_offeredBeneathFailure : m_currentResult.value();
    return messageRows() + static_cast<int>(equities.size());
}

Qt::ItemFlags EquityComboBoxDataSource::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !equityAt(index.row()))
        return Qt::ItemNeverHasChildren;
    return QAbstractListModel::flags(index);
}

QVariant EquityComboBoxDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() < messageRows()) {
        const QString message = messageText();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return message;
        case Qt::ToolTipRole:
            // The network's own words, under the sentence every view tells an unreachable service with.
            if (m_currentResult.isFailure())
                if (const auto network = QuoteServiceUnreachable::descriptionOf(m_currentResult.error()))
                    return *network;
            return {};
        case Qt::ForegroundRole:
            return Formatting::secondaryLabelColor();
        case AttributedTextRole: {
            QTextCharFormat grey;
            grey.setForeground(Formatting::secondaryLabelColor());
            return QVariant::fromValue(AttributedText(message, grey));
        }
        default:
            return {};
        }
    }
    const auto equity = equityAt(index.row());
    if (!equity)
        return {};
    const auto title = PortfolioAsset::equity(equity).attributedTitle();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return title.plainText();
    case AttributedTextRole:
        return QVariant::fromValue(AttributedText::fromTitle(title));
    default:
        return {};
    }
}

} // namespace quorvel
