#include "ImportExportProgressViewController.h"

#include "Dispatch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The bar's own range; the shown fraction is value / maximum.
constexpr int kBarSteps = 10000;

} // namespace

ImportExportProgressViewController::ImportExportProgressViewController(QWidget* parent)
    : QWidget(parent), m_statusLabel(new QLabel(this)), m_progressIndicator(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    m_statusLabel->setWordWrap(true);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMinimumWidth(320);
    m_cancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_statusLabel);
    layout->addWidget(m_progressIndicator);
    layout->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &ImportExportProgressViewController::cancel);
    updateIndicator();
}

std::function<void()> ImportExportProgressViewController::totalUnitCountObserver(std::function<int64_t()> readTotal)
{
    QPointer<ImportExportProgressViewController> weakSelf(this);
    return [weakSelf, readTotal = std::move(readTotal)] {
        DispatchQueue::mainQueue()->async([weakSelf, readTotal] {
            if (weakSelf && !weakSelf->m_indeterminate)
                weakSelf->setMaximum(static_cast<double>(readTotal()));
        });
    };
}

std::function<void()>
ImportExportProgressViewController::completedUnitCountObserver(std::function<int64_t()> readCompleted)
{
    QPointer<ImportExportProgressViewController> weakSelf(this);
    return [weakSelf, readCompleted = std::move(readCompleted)] {
        DispatchQueue::mainQueue()->async([weakSelf, readCompleted] {
            if (weakSelf && !weakSelf->m_indeterminate)
                weakSelf->setValue(static_cast<double>(readCompleted()));
        });
    };
}

void ImportExportProgressViewController::setMaximum(double maximum)
{
    m_maximum = maximum;
    updateIndicator();
}

void ImportExportProgressViewController::setValue(double value)
{
    m_value = value;
    updateIndicator();
}

void ImportExportProgressViewController::cancel()
{
    observations.clear();
    m_indeterminate = true;
    updateIndicator();
    emit cancelled();
}

void ImportExportProgressViewController::updateIndicator()
{
    if (m_indeterminate) {
        m_progressIndicator->setRange(0, 0); // a busy bar spins on its own
        return;
    }
    m_progressIndicator->setRange(0, kBarSteps);
    const double fraction = m_maximum > 0 ? std::clamp(m_value / m_maximum, 0.0, 1.0) : 0.0;
    m_progressIndicator->setValue(static_cast<int>(std::lround(fraction * kBarSteps)));
}

} // namespace quorvel
