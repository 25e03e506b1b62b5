#pragma once

#include "WorkspaceDocumentModel.h"
#include "WorkspaceDocumentModelHaving.h"

#include <memory>

#include <QWidget>

class QLabel;

namespace quorvel {

// The detail pane shown when no equity or portfolio is selected: a message that says what to do next.
class EmptyStateViewController : public QWidget, public WorkspaceDocumentModelHaving {
public:
    explicit EmptyStateViewController(QWidget* parent = nullptr);

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_documentModel.lock(); }
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override
    {
        m_documentModel = std::move(model);
    }

    QLabel* messageLabel() const { return m_messageLabel; }
    // Chooses the message from what the workspace holds; runs each time the pane is about to appear.
    void viewWillAppear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_messageLabel = nullptr;
    std::weak_ptr<WorkspaceDocument::Model> m_documentModel;
};

} // namespace quorvel
