/*
 * Shows a centred, wrapped, enlarged message whose wording is picked from the workspace model on
 * every show; the model is held weakly, so a vanished model counts as an empty workspace.
 */
#include "EmptyStateViewController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

EmptyStateViewController::EmptyStateViewController(QWidget* parent) : QWidget(parent)
{
    m_messageLabel = new QLabel(this);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont font = m_messageLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_messageLabel->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
}

void EmptyStateViewController::viewWillAppear()
{
    const auto model = documentModel();
    // Any watchlist equity or portfolio means something is there to select; with neither, or no
    // model, the message invites getting started.
    const size_t count = model ? model->watchlistEquities.size() + model->portfolios.size() : 0;
    m_messageLabel->setText(count > 0 ? QStringLiteral("No equity or portfolio selected.")
                                      : QStringLiteral("Search for an equity or create a portfolio to get started!"));
}

void EmptyStateViewController::showEvent(QShowEvent* event)
{
    viewWillAppear();
    QWidget::showEvent(event);
}

} // namespace quorvel
