#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel {

// The progress sheet of an import or export run: a status line, a bar that follows the run's progress,
// and a button that cancels the run. The presenter fills the status line, connects to cancelled(), installs
// the observations of the run's progress, and ends the sheet when the work is over. Main thread only,
// except the observers it hands out, which may be called from any thread.
class ImportExportProgressViewController : public QWidget {
    Q_OBJECT
public:
    explicit ImportExportProgressViewController(QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_statusLabel; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // The observations of the run's progress; holding them keeps them active, emptying them ends them.
    std::vector<std::shared_ptr<void>> observations;

    // Observers to be called (from any thread) whenever the progress's total or completed unit count
    // changes: each queues a block on the main queue that reads the count through the reader when it runs
    // and shows it, unless its block is still waiting there. They hold the sheet weakly and do nothing once it
    // is gone or cancelled.
    std::function<void()> totalUnitCountObserver(std::function<int64_t()> readTotal);
    std::function<void()> completedUnitCountObserver(std::function<int64_t()> readCompleted);

    // The bar as shown: its maximum and value (0 to 1 at first) and whether it only spins.
    double maximum() const { return m_maximum; }
    double value() const { return m_value; }
    bool isIndeterminate() const { return m_indeterminate; }

    void setMaximum(double maximum);
    void setValue(double value);

    // Ends the observations, lets the bar spin and announces cancelled(); the cancel button sends it.
    void cancel();

signals:
    void cancelled();

private:
    // An observer that shows what `show` reads on the main queue; reports made while its block waits there
    // queue no other.
    std::function<void()> observer(std::function<void(ImportExportProgressViewController&)> show);
    void updateIndicator();

    QLabel* m_statusLabel;
    QProgressBar* m_progressIndicator;
    QPushButton* m_cancelButton;
    double m_maximum = 1.0;
    double m_value = 0.0;
    bool m_indeterminate = false;
};

} // namespace quorvel
