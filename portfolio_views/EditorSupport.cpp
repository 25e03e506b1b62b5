#include "EditorSupport.h"

#include "PortfolioAsset.h"
#include "PortfolioManagerError.h"
#include "PortfolioPropertyChanger.h"
#include "TransactionForm.h"

#include <QComboBox>
#include <QMessageBox>

namespace quorvel {

QDate EditorSupport::qDate(Date date, const Calendar& calendar)
{
    const DateComponents components = calendar.components(date);
    return QDate(static_cast<int>(components.year.value_or(1970)), static_cast<int>(components.month.value_or(1)),
                 static_cast<int>(components.day.value_or(1)));
}

Date EditorSupport::date(const QDate& day, const Calendar& calendar)
{
    DateComponents components;
    components.year = day.year();
    components.month = day.month();
    components.day = day.day();
    return calendar.date(components).value_or(Date::distantPast());
}

void EditorSupport::fillEquityComboBox(QComboBox* comboBox, const std::vector<std::shared_ptr<EquityInfo>>& equities)
{
    const QSignalBlocker blocker(comboBox);
    comboBox->clear();
    for (const auto& equity : equities)
        comboBox->addItem(PortfolioAsset::equity(equity).attributedTitle().plainText());
}

void EditorSupport::presentError(QWidget* parent, std::exception_ptr error)
{
    QString message;
    QString informative;
    try {
        std::rethrow_exception(error);
    } catch (const PortfolioManagerError& e) {
        message = e.errorDescription();
        informative = e.recoverySuggestion().value_or(QString());
    } catch (const PortfolioPropertyChanger::Error& e) {
        message = e.errorDescription();
        informative = e.recoverySuggestion();
    } catch (const TransactionForm::OrderError& e) {
        message = e.errorDescription();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("An unknown error occurred.");
    }
    presentError(parent, message, informative);
}

void EditorSupport::presentError(QWidget* parent, const QString& message, const QString& informativeText)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, parent);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace quorvel
