#include "Talvane/views/TextBlock.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace talvane;

TEST(TextBlock, AWrappingSentenceTakesAllItsLinesInRowsAndColumnsAndASingleLineStaysOne) {
    test::qtApp();
    const QString sentence = "A sentence long enough to need several lines in a narrow card, never cut short.";
    const double line = QFontMetricsF(Theme::bodyFont()).height();
    for (const bool inRow : {false, true}) {
        SCOPED_TRACE(inRow ? "in a row" : "in a column");
        QWidget card;
        auto* wrapping = new TextBlock(sentence, Theme::bodyFont(), Theme::labelColor, true);
        auto* single = new TextBlock(sentence, Theme::bodyFont(), Theme::labelColor, false);
        auto* column = new QVBoxLayout;
        column->addWidget(single);
        if (inRow) {
            auto* row = new QHBoxLayout;
            row->addWidget(wrapping, 1);
            row->addWidget(new QWidget);
            column->addLayout(row);
        } else {
            column->addWidget(wrapping);
        }
        column->addStretch(1);
        card.setLayout(column);
        card.resize(220, 600);
        card.show();
        QCoreApplication::processEvents();
        EXPECT_GE(wrapping->height(), wrapping->heightForWidth(wrapping->width()));
        EXPECT_GT(wrapping->height(), 2 * line);
        EXPECT_LT(single->height(), 2 * line);
    }
}
