// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Document.h"

#include <QWidget>
#include <utility>

// The hidden rich-text control the protocol is built into; it is never shown. It holds the
// document in the lean model: a view of it would only cost time and memory, and printing lays
// it out on its own.
class TRichEdit : public QWidget
{
    Q_OBJECT

public:
    explicit TRichEdit(QWidget* parent = nullptr);

    void setVisible(bool visible) override;

    const protocol::Document& document() const { return m_document; }
    void setDocument(protocol::Document document) { m_document = std::move(document); }

private:
    protocol::Document m_document;
};
