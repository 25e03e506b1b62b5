/*
 * Builds the progress sheet's label, bar and cancel button, and keeps the bar in step with a
 * maximum and a value. Observers handed to a run may be called on any thread; each one only
 * schedules a read of its count on the main queue, which stores the count through setMaximum or
 * setValue and redraws the bar. Cancelling drops the stored observations and switches the bar to
 * its busy state. It also stops any read still queued from showing its count.
 */
#include "ImportExportProgressViewController.h"

#include "Dispatch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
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
    // Shows 0 of the initial maximum of 1 before any count arrives.
    updateIndicator();
}

std::function<void()> ImportExportProgressViewController::totalUnitCountObserver(std::function<int64_t()> readTotal)
{
    return observer([readTotal = std::move(readTotal)](ImportExportProgressViewController& sheet) {
        // The int64_t count is held as a double, which is exact up to 2^53, far beyond what the
        // bar's 10000 steps can show.
        sheet.setMaximum(static_cast<double>(readTotal()));
    });
}

std::function<void()>
ImportExportProgressViewController::completedUnitCountObserver(std::function<int64_t()> readCompleted)
{
    return observer([readCompleted = std::move(readCompleted)](ImportExportProgressViewController& sheet) {
        sheet.setValue(static_cast<double>(readCompleted()));
    });
}

std::function<void()>
ImportExportProgressViewController::observer(std::function<void(ImportExportProgressViewController&)> show)
{
    // The QPointer becomes null when the sheet is destroyed, so a block that runs afterwards does
    // nothing.
    QPointer<ImportExportProgressViewController> weakSelf(this);
    // A block already queued reads the count when it runs: reports made meanwhile need none of their own, so a
    // run that counts a million rows queues as many blocks as the main thread has turns, not a million.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    return [weakSelf, show = std::move(show), queued] {
        // exchange returns the previous flag, so only the call that turns it from false to true
        // queues a block.
        if (queued->exchange(true))
            return;
        DispatchQueue::mainQueue()->async([weakSelf, show, queued] {
            // The flag is cleared before reading, so a report made while show runs queues a new
            // block and its count is not missed.
            queued->store(false);
            // After cancel, m_indeterminate is set, so a block still queued shows nothing over the
            // busy bar.
            if (weakSelf && !weakSelf->m_indeterminate)
                show(*weakSelf);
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
    // Releasing the observations ends further reports. Blocks already queued are stopped by the
    // flag set next.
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
    // A maximum of zero or below shows an empty bar instead of dividing by it. Clamping makes a
    // value beyond the total fill the bar and no more. For example, 250 of 1000 units gives 0.25 ×
    // 10000 = 2500.
    const double fraction = m_maximum > 0 ? std::clamp(m_value / m_maximum, 0.0, 1.0) : 0.0;
    m_progressIndicator->setValue(static_cast<int>(std::lround(fraction * kBarSteps)));
}

} // namespace quorvel
