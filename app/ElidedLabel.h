#pragma once

#include <QLabel>

namespace quorvel {

// A one-line plain-text label that ends its text with an ellipsis when the text is wider than the label,
// rather than cutting it off at the edge, and then offers the whole text as its tooltip. text() stays the
// whole text. Main thread only.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as it is drawn in the label's present width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvel
