#include "ImportExportSheet.h"

#include <QVBoxLayout>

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
    QDialog::done(QDialog::Accepted);
}

void ImportExportSheet::reject()
{
    emit dismissRequested();
}

} // namespace quorvel
