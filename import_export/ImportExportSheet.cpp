/*
 * Wraps one content widget in a window-modal dialog on its parent's top-level window, which
 * deletes itself when closed. Escape and the close button only emit dismissRequested, so end() is
 * the only path that closes the sheet. Every layout request refits the sheet's minimum height.
 */
#include "ImportExportSheet.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

ImportExportSheet::ImportExportSheet(QWidget* parentWindow, QWidget* content)
    : QDialog(parentWindow ? parentWindow->window() : nullptr), m_content(content)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setWindowTitle(content->windowTitle());
}

void ImportExportSheet::begin()
{
    open();
}

void ImportExportSheet::end()
{
    // Because WA_DeleteOnClose is set, finishing the dialog also deletes it, together with the
    // content it owns.
    QDialog::done(QDialog::Accepted);
}

void ImportExportSheet::reject()
{
    // QDialog::reject is not called, so the sheet stays open until its presenter calls end().
    emit dismissRequested();
}

bool ImportExportSheet::event(QEvent* event)
{
    // The layout has already taken the request when the event reaches the sheet.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitMinimumHeight();
    return handled;
}

void ImportExportSheet::fitMinimumHeight()
{
    QLayout* sheetLayout = layout();
    if (!sheetLayout)
        return;
    const QSize minimum = sheetLayout->totalMinimumSize();
    int height = minimum.height();
    if (sheetLayout->hasHeightForWidth())
        height = std::max(height, sheetLayout->totalHeightForWidth(std::max(minimum.width(), minimumWidth())));
    if (height != minimumHeight())
        setMinimumHeight(height);
}

} // namespace quorvel
