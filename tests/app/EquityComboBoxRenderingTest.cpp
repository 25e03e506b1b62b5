// The equity search box's open list as it shows: each entry's symbol set off from its name by weight, a message in
// grey.
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "Formatting.h"
#include "QuoteServiceUnreachable.h"
#include "ScriptedQuoteProvider.h"

#include "RenderedView.h"

#include <QAbstractItemView>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

TEST(EquityComboBoxRendering, TheOpenListDrawsTheSymbolHeavierThanTheName)
{
    auto provider = std::make_shared<test::ScriptedQuoteProvider>();
    const auto ibm = provider->equityInfo("IBM");
    ibm->setName(QStringLiteral("International Business Machines"));
    EquityComboBox box;
    box.resize(420, 28);
    box.setSelectedEquity(ibm);
    box.show();
    box.showPopup();
    QAbstractItemView* list = box.view();
    const QImage image = test::renderWindow(list, QStringLiteral("equity-combo-box-list"));

    const QRect entry = test::inWindow(list->viewport(), list->visualRect(list->model()->index(0, 0)));
    const QRect ink = test::inkBounds(image, entry);
    QFont symbolFont = list->font();
    symbolFont.setWeight(Formatting::mediumWeight());
    const QString name = QStringLiteral(" · International Business Machines");
    const double titled =
        QFontMetricsF(symbolFont).horizontalAdvance("IBM") + QFontMetricsF(list->font()).horizontalAdvance(name);
    const double flattened = QFontMetricsF(list->font()).horizontalAdvance(QStringLiteral("IBM") + name);
    EXPECT_LT(std::abs(ink.width() - titled), 3)
        << ink.width() << " drawn, " << titled << " titled, " << flattened << " flattened";
    // Heavier is more ink, whatever the font does to the width: the symbol is drawn with clearly more ink than the
    // regular face gives it.
    const int regular = test::textStamp(QStringLiteral("IBM"), list->font()).count();
    const int heavy = test::textStamp(QStringLiteral("IBM"), symbolFont).count();
    ASSERT_GT(heavy, regular * 1.15) << "the emphasized face is heavier than the regular one";
    const QRect symbol(ink.left(), entry.top(),
                       static_cast<int>(std::ceil(QFontMetricsF(symbolFont).horizontalAdvance(QStringLiteral("IBM")))),
                       entry.height());
    EXPECT_GT(test::inkCount(image, symbol), regular * 1.15) << regular << " regular, " << heavy << " heavy";
    box.hidePopup();
}

// Offline, the open list reads the grey sentence every view tells an unreachable quote service with, and beneath
// it the symbol it offers all the same.
TEST(EquityComboBoxRendering, OfflineTheListDrawsTheGreySentenceAndTheOfferedSymbolBeneathIt)
{
    auto provider = std::make_shared<test::ScriptedQuoteProvider>();
    const auto vti = provider->equityInfo("VTI");
    EquityComboBox box;
    box.resize(260, 28);
    box.equityComboBoxDataSource()->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::failure(QuoteServiceUnreachable(QStringLiteral("Connection refused"))),
        {vti});
    box.show();
    box.showPopup();
    QAbstractItemView* list = box.view();
    const QImage image = test::renderWindow(list, QStringLiteral("equity-combo-box-offline-list"));

    const QString sentence = QStringLiteral("The quote service cannot be reached.");
    const QRect error = test::inWindow(list->viewport(), list->visualRect(list->model()->index(0, 0)));
    QString found;
    EXPECT_TRUE(test::showsText(image, error, sentence, list->font(), &found)) << found.toStdString();
    // Grey: its glyphs' cores are in the secondary label colour (over the list's base where it is translucent), none
    // in the text colour of an entry to choose.
    const QColor grey = Formatting::secondaryLabelColor();
    const QColor base = list->palette().color(QPalette::Base);
    const auto over = [a = grey.alphaF()](float ink, float under) { return ink * a + under * (1 - a); };
    const QColor drawn = QColor::fromRgbF(over(grey.redF(), base.redF()), over(grey.greenF(), base.greenF()),
                                          over(grey.blueF(), base.blueF()));
    EXPECT_GT(test::pixelsNear(image, error, drawn, 40), 30);
    EXPECT_EQ(test::pixelsNear(image, error, list->palette().color(QPalette::Text), 40), 0);

    QFont symbolFont = list->font();
    symbolFont.setWeight(Formatting::mediumWeight());
    const QRect offered = test::inWindow(list->viewport(), list->visualRect(list->model()->index(1, 0)));
    EXPECT_TRUE(test::showsText(image, offered, QStringLiteral("VTI"), symbolFont, &found)) << found.toStdString();
    box.hidePopup();
}
