// The equity search box's open list as it shows: each entry's symbol set off from its name by weight.
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "Formatting.h"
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
    ASSERT_GT(titled - flattened, 2) << "the symbol's weight shows in its width";
    EXPECT_LT(std::abs(ink.width() - titled), 3)
        << ink.width() << " drawn, " << titled << " titled, " << flattened << " flattened";
    box.hidePopup();
}
